/*
 * Reads a folder into a pane's rows. Names come from readdir, each kept as raw bytes plus a shown
 * name. Sizes and folder flags are then filled by fstatat against the open folder's descriptor,
 * split over up to four threads for large folders. NameOrder then sorts the rows, with folders
 * keyed 0 ahead of the rest.
 */
#include "gui/core/fs_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "gui/core/name_order.hpp"
#include "lib/common/names.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

// Deleter for the listing's unique_ptr, so closedir runs on every return path.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// From this many items on, the status calls (most of a listing's time) are
// spread over a few threads.
constexpr std::size_t kParallelFrom = 4096;
constexpr unsigned kMaxThreads = 4;

// Folders first, then the rest; the metadata is the item's own, links are not followed.
void fill_row(int dir_fd, FsEntry& row) {
    struct stat info {};
    // On failure the row keeps size 0 and is_dir false. Because links are not followed, a link to
    // a folder is not a folder row.
    if (::fstatat(dir_fd, row.disk_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    row.size = static_cast<std::uint64_t>(info.st_size);
    row.is_dir = S_ISDIR(info.st_mode);
}

void fill_rows(int dir_fd, std::vector<FsEntry>& items) {
    const auto fill = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) fill_row(dir_fd, items[i]);
    };
    const std::size_t count = items.size();
    // hardware_concurrency may report 0; the clamp turns that into 1.
    const unsigned threads = count < kParallelFrom ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
    // Ceiling split: 10000 items on 4 threads gives a chunk of 2500, so the ranges run from
    // [0,2500) to [7500,10000).
    const std::size_t chunk = (count + threads - 1) / threads;
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        // Each thread writes only its own rows, so no locking is needed; the jthreads join when
        // helpers is destroyed at return.
        helpers.emplace_back(fill, std::min(count, t * chunk), std::min(count, (t + 1) * chunk));
    }
    fill(0, std::min(count, chunk));
}

}  // namespace

std::string fs_shown_name(std::string_view disk_name) { return to_nfc(lossy_utf8(disk_name)); }

std::vector<FsEntry> list_fs_rows(const fs::path& dir) {
    std::vector<FsEntry> rows;
    // has_relative_path is false for "/" and for an empty path, so neither gets a parent row.
    if (dir.has_relative_path()) rows.push_back({"..", 0, true, ".."});
    const std::unique_ptr<DIR, DirCloser> listing(dir.empty() ? nullptr : ::opendir(dir.c_str()));
    if (!listing) return rows;
    std::vector<FsEntry> items;
    while (const dirent* item = ::readdir(listing.get())) {
        if (item->d_name[0] == '.') continue;
        items.push_back({fs_shown_name(item->d_name), 0, false, item->d_name});
    }
    // The names are relative, so this must run while the listing is still open.
    fill_rows(::dirfd(listing.get()), items);
    NameOrder order(items.size());
    for (const FsEntry& item : items) order.add(item.name, item.is_dir ? 0 : 1);
    for (std::uint32_t position : std::move(order).sorted()) rows.push_back(std::move(items[position]));
    return rows;
}

void refresh_left_dir(KorvanApp& app) {
    app.left_pane.entries = list_fs_rows(app.left_pane.current_dir);
    // The old selection index would point into rows that were replaced.
    app.left_pane.selected.reset();
}

void refresh_target_dir(KorvanApp& app) {
    app.target_pane.entries = list_fs_rows(app.target_pane.current_dir);
    app.target_pane.selected.reset();
}

}  // namespace korvan
