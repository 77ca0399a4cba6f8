#include <sys/stat.h>

#include <algorithm>
#include <optional>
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

// An existing output file: gathering must not meet it, as writing the
// archive replaces it. A file in the output's folder (the walk's paths are
// canonical) is compared by identity, so another spelling of its name or a
// hard link there is met too.
struct ExistingOutput {
    fs::path folder;
    dev_t device = 0;
    ino_t inode = 0;

    bool is(const fs::path& path) const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
    }
};

std::optional<ExistingOutput> existing_output(const fs::path& output) {
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0) return std::nullopt;
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(fs::absolute(output, ec), ec).parent_path();
    return ExistingOutput{std::move(folder), st.st_dev, st.st_ino};
}

// Files gathered so far, by entry name: two files under one name (one base
// name from two inputs, names that become one in NFC) fail at once, naming
// both paths, before anything is compressed.
class NameIndex {
public:
    explicit NameIndex(const std::vector<GatheredFile>& files)
        : files_(files), names_(0, Hash{files}, Equal{files}) {}

    // The file gathered before under the name of files[i], if any.
    const GatheredFile* claim(std::size_t i) {
        const auto [it, added] = names_.insert(i);
        return added ? nullptr : &files_[*it];
    }

private:
    struct Hash {
        const std::vector<GatheredFile>& files;
        std::size_t operator()(std::size_t i) const { return std::hash<std::string>{}(files[i].name); }
    };
    struct Equal {
        const std::vector<GatheredFile>& files;
        bool operator()(std::size_t a, std::size_t b) const { return files[a].name == files[b].name; }
    };
    const std::vector<GatheredFile>& files_;
    std::unordered_set<std::size_t, Hash, Equal> names_;
};

// The walk's error, with where it happened beneath the fixed text.
std::unexpected<Error> walk_failed(const std::error_code& ec, const fs::path& at) {
    return fail(naming_path(Error(ec.message()), at).wrap("디렉토리 탐색 실패"));
}

struct Walker {
    bool skip_metadata;
    const std::optional<ExistingOutput>& output;
    GatheredInputs& out;
    NameIndex names{out.files};

    bool skipped(const std::string& name) const { return skip_metadata && is_macos_metadata(name); }

    // `given` when the file was named as an input, not found by a walk.
    Result<void> add_file(const std::string& name, const fs::path& path, bool given) {
        if (skipped(name)) return {};
        if (output && (given || path.parent_path() == output->folder) && output->is(path)) {
            return fail("출력 파일이 입력에 포함됨: " + lossy_utf8(path.native()));
        }
        const auto slash = name.rfind('/');
        if (slash != std::string::npos && slash > 0) out.folders.push_back(name.substr(0, slash + 1));
        out.files.push_back({name, path});
        if (const GatheredFile* other = names.claim(out.files.size() - 1)) {
            return fail(Error(name + ": " + lossy_utf8(other->path.native()) + " and " + lossy_utf8(path.native()))
                            .wrap(std::string(zip::kDuplicateFilename)));
        }
        return {};
    }

    Result<void> walk(const fs::path& root) {
        const fs::path base = root.parent_path();
        const std::string root_name = entry_name(root.lexically_relative(base));
        if (!skipped(root_name)) out.folders.push_back(root_name + "/");
        std::error_code ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
        if (ec) return walk_failed(ec, root);
        // The last item, for the error of the step after it: that step goes
        // down into the item when it is a folder, else reads the item's folder.
        fs::path last;
        bool last_is_folder = false;
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::path& path = it->path();
            const std::string name = entry_name(path.lexically_relative(base));
            // The entry's type as the folder listing gave it: no lstat per
            // entry, which took three quarters of the walk. Links are left out.
            const bool link = it->is_symlink(ec);
            const bool folder = !ec && !link && it->is_directory(ec);
            if (folder) {
                if (!skipped(name)) out.folders.push_back(name + "/");
            } else if (!link && !ec && it->is_regular_file(ec)) {
                if (auto added = add_file(name, path, false); !added) return added;
            }
            if (ec) return walk_failed(ec, path);
            last = path;
            last_is_folder = folder;
        }
        if (ec) return walk_failed(ec, last_is_folder ? last : last.parent_path());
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
                                     const fs::path& output) {
    GatheredInputs out;
    const auto existing = existing_output(output);
    Walker walker{skip_metadata, existing, out};
    std::unordered_set<std::string> given;  // canonical paths: an input given twice is taken once
    for (const auto& input : inputs) {
        std::error_code ec;
        fs::path path = fs::canonical(input, ec);
        if (ec) path = input;
        if (!given.insert(path.native()).second) continue;
        const auto status = fs::status(path, ec);
        if (ec) continue;
        if (fs::is_regular_file(status)) {
            if (auto added = walker.add_file(text_name(path.filename()), path, true); !added) return fail(std::move(added.error()));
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
