#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "lib/common/names.hpp"
#include "lib/common/regular_file.hpp"
#include "lib/common/utf8.hpp"
#include "lib/compress/compress_internal.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

std::string text_name(const fs::path& path) { return to_nfc(lossy_utf8(path.native())); }

// Names below a folder take backslashes as separators too; a file given
// alone keeps its name as it is.
std::string entry_name(const fs::path& relative) {
    std::string name = text_name(relative);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool same_path(const fs::path& a, const fs::path& b) {
    if (b.empty() || a.filename() != b.filename()) return false;
    std::error_code ec;
    return fs::weakly_canonical(a, ec) == b;
}

struct Walker {
    bool skip_metadata;
    const fs::path& excluded;
    GatheredInputs& out;

    bool skipped(const std::string& name) const { return skip_metadata && is_macos_metadata(name); }

    void add_file(const std::string& name, const fs::path& path) {
        if (skipped(name) || same_path(path, excluded)) return;
        const auto slash = name.rfind('/');
        if (slash != std::string::npos && slash > 0) out.folders.push_back(name.substr(0, slash + 1));
        out.files.push_back({name, path});
    }

    Result<void> walk(const fs::path& root) {
        const fs::path base = root.parent_path();
        const std::string root_name = entry_name(root.lexically_relative(base));
        if (!skipped(root_name)) out.folders.push_back(root_name + "/");
        std::error_code ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::path& path = it->path();
            const std::string name = entry_name(path.lexically_relative(base));
            // The entry's type as the folder listing gave it: no lstat per
            // entry, which took three quarters of the walk. Links are left out.
            const bool link = it->is_symlink(ec);
            if (ec) break;
            if (!link && it->is_directory(ec)) {
                if (!skipped(name)) out.folders.push_back(name + "/");
            } else if (!link && !ec && it->is_regular_file(ec)) {
                add_file(name, path);
            }
            if (ec) break;
        }
        if (ec) return fail("디렉토리 탐색 실패");
        return {};
    }
};

void drop_repeated(std::vector<std::string>& names) {
    std::unordered_set<std::string> seen;
    std::erase_if(names, [&](const std::string& name) { return !seen.insert(name).second; });
}

}  // namespace

bool is_macos_metadata(std::string_view name) {
    const auto slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return last == ".DS_Store" || last == ".Trashes" || last == ".fseventsd" || last == ".Spotlight-V100" ||
           last.starts_with("._") || name.find("__MACOSX/") != std::string_view::npos;
}

Result<GatheredInputs> gather_inputs(const std::vector<std::string>& inputs, bool skip_metadata,
                                     const fs::path& excluded) {
    GatheredInputs out;
    Walker walker{skip_metadata, excluded, out};
    for (const auto& input : inputs) {
        std::error_code ec;
        fs::path path = fs::canonical(input, ec);
        if (ec) path = input;
        const auto status = fs::status(path, ec);
        if (ec) continue;
        if (fs::is_regular_file(status)) {
            walker.add_file(text_name(path.filename()), path);
        } else if (fs::is_directory(status)) {
            if (auto r = walker.walk(path); !r) return fail(std::move(r.error()));
        } else if (fs::exists(status)) {
            return fail(not_a_regular_file(input));
        }
    }
    drop_repeated(out.folders);
    return out;
}

}  // namespace korvan
