#include "gui/core/fs_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "gui/core/name_order.hpp"
#include "lib/names.hpp"
#include "lib/utf8.hpp"

namespace korvan {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Folders first, then the rest; the metadata is the item's own, links are not followed.
FsEntry row_of(int dir_fd, const char* raw_name, std::string name) {
    struct stat info {};
    if (::fstatat(dir_fd, raw_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return {std::move(name), 0, false};
    return {std::move(name), static_cast<std::uint64_t>(info.st_size), S_ISDIR(info.st_mode)};
}

}  // namespace

std::vector<FsEntry> list_fs_rows(const fs::path& dir) {
    std::vector<FsEntry> rows;
    if (dir.has_relative_path()) rows.push_back({"..", 0, true});
    const std::unique_ptr<DIR, DirCloser> listing(dir.empty() ? nullptr : ::opendir(dir.c_str()));
    if (!listing) return rows;
    std::vector<FsEntry> items;
    while (const dirent* item = ::readdir(listing.get())) {
        std::string name = to_nfc(lossy_utf8(item->d_name));
        if (name.starts_with('.')) continue;
        items.push_back(row_of(::dirfd(listing.get()), item->d_name, std::move(name)));
    }
    NameOrder order(items.size());
    for (const FsEntry& item : items) order.add(item.name, item.is_dir ? 0 : 1);
    for (std::uint32_t position : std::move(order).sorted()) rows.push_back(std::move(items[position]));
    return rows;
}

void refresh_left_dir(KorvanApp& app) {
    app.left_pane.entries = list_fs_rows(app.left_pane.current_dir);
    app.left_pane.selected.reset();
}

void refresh_target_dir(KorvanApp& app) {
    app.target_pane.entries = list_fs_rows(app.target_pane.current_dir);
    app.target_pane.selected.reset();
}

}  // namespace korvan
