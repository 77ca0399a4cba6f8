#include "gui/core/output_names.hpp"

#include <algorithm>
#include <string>

#include "gui/core/split_parts.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

// Any entry counts as taken, a dangling symlink included. So does any status error other than
// not-found, since that reports file_type::none.
bool taken(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// `wanted` when free, else the first free "stem N extension" beside it.
fs::path first_free(const fs::path& wanted, const std::string& stem, const std::string& extension) {
    if (!taken(wanted)) return wanted;
    const fs::path folder = wanted.parent_path();
    // Numbering starts at 2 and rises until a free name turns up.
    for (unsigned number = 2;; ++number) {
        fs::path candidate = folder / (stem + " " + std::to_string(number) + extension);
        if (!taken(candidate)) return candidate;
    }
}

}  // namespace

fs::path free_path(const fs::path& wanted) {
    return first_free(wanted, wanted.stem().native(), wanted.extension().native());
}

// The whole file name serves as the stem with no extension, so "v1.2" gives "v1.2 2", not "v1
// 2.2".
fs::path free_folder_path(const fs::path& wanted) { return first_free(wanted, wanted.filename().native(), ""); }

std::vector<fs::path> files_in_the_way(const fs::path& archive, bool split) {
    std::vector<fs::path> found;
    if (taken(archive)) found.push_back(archive);
    if (!split) return found;
    // The scan stops at the first missing part number, so parts after a gap are not reported.
    for (std::uint64_t number = 1; taken(part_path(archive, number)); ++number) found.push_back(part_path(archive, number));
    return found;
}

// An empty `in_the_way` always succeeds. Paths are matched exactly, with no normalisation.
Result<void> only_announced(std::span<const fs::path> in_the_way, std::span<const fs::path> may_replace) {
    for (const fs::path& path : in_the_way) {
        if (std::find(may_replace.begin(), may_replace.end(), path) == may_replace.end()) {
            return fail("Output already exists: " + lossy_utf8(path.native()));
        }
    }
    return {};
}

}  // namespace korvan
