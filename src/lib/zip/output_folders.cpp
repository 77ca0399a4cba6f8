/*
 * Makes an extraction's folders through a single FolderWalk from the destination, which the first
 * call to make creates and opens. Each relative folder once made is remembered, so a later entry
 * in the same folder costs a map lookup, not a walk. A newly entered folder's descriptor is
 * duplicated and kept, up to a fixed count, so files can be opened in it directly; past that count
 * make gives -1.
 */
#include "lib/zip/output_folders.hpp"

#include <fcntl.h>

namespace korvan::zip {
namespace {

constexpr std::size_t kKeptFolders = 256;

}  // namespace

// "a/b/c" gives a, b, c; an empty path gives no parts, and a trailing slash adds no empty part.
std::vector<std::string> components_of(std::string_view relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        parts.emplace_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

Error folder_failure(Error error, std::string_view entry_name) {
    // Only an error whose message starts with kLinkLeadsOutside is rewritten to name the entry;
    // any other passes unchanged.
    if (error.message().starts_with(kLinkLeadsOutside)) return Error("경로 탈출 시도 감지: " + std::string(entry_name));
    return error;
}

Result<void> OutputFolders::make_dest() {
    // Once root_ is set, the destination exists and is open, so this does nothing.
    if (root_) return {};
    if (auto made = create_folders(dest_); !made) return made;
    auto root = Destination::open(dest_);
    if (!root) return fail(std::move(root.error()));
    root_.emplace(std::move(*root));
    walk_.emplace(*root_);
    return {};
}

Result<int> OutputFolders::make(std::string_view relative, std::string_view entry_name) {
    if (auto dest = make_dest(); !dest) return fail(std::move(dest.error()));
    if (relative.empty()) return root_->fd();
    std::string key(relative);
    // A folder seen before is not walked again; it gives its kept descriptor or -1.
    if (const auto it = made_.find(key); it != made_.end()) return it->second.valid() ? it->second.get() : -1;
    auto entered = walk_->enter(components_of(relative), true);
    if (!entered) return fail(folder_failure(std::move(entered.error()), entry_name));
    // The duplicate is owned by made_ and outlives the walk's own descriptor. At 256 kept, or if
    // the duplicate fails, the folder is still recorded, with no descriptor.
    UniqueFd kept(kept_ < kKeptFolders ? ::fcntl(*entered, F_DUPFD_CLOEXEC, 0) : -1);
    if (kept.valid()) ++kept_;
    const int fd = kept.valid() ? kept.get() : -1;
    made_.emplace(std::move(key), std::move(kept));
    return fd;
}

}  // namespace korvan::zip
