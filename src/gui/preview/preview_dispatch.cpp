/*
 * Picks and starts the preview for a newly selected item, either a path on disk or an entry of the
 * open archive, by asking the routing functions for a route and calling the matching launcher.
 * Selecting the same path or entry index again returns at once; otherwise forget_preview runs and
 * the new key is stored before any launcher starts. A route with no launcher ends as an error text
 * in the preview state.
 */
#include "gui/preview/preview_dispatch.hpp"

#include <sys/stat.h>

#include "gui/preview/preview_kinds.hpp"
#include "gui/preview/preview_launchers.hpp"
#include "gui/preview/preview_workers.hpp"

namespace korvan {
namespace {

constexpr const char* kTooLarge = "File too large for preview (>20MB)";
constexpr const char* kParquet = "Parquet preview: coming soon";

}  // namespace

void trigger_fs_preview(KorvanApp& app, fs::path path) {
    PreviewState& preview = app.preview;
    if (preview.fs_path && *preview.fs_path == path) return;
    forget_preview(preview);
    preview.fs_path = path;
    // One status query, following links; an unreadable item counts as a small file.
    struct stat status{};
    // stat follows symbolic links, so a link to a folder gets a folder summary; when it fails, the
    // item is routed by its name alone as a small file, e.g. an unreadable "notes.png" still goes
    // to the image launcher.
    const bool known = ::stat(path.c_str(), &status) == 0;
    const bool is_dir = known && S_ISDIR(status.st_mode);
    const std::uint64_t size = known ? static_cast<std::uint64_t>(status.st_size) : 0;
    const PreviewRoute route = route_fs_preview(path_name_text(path), is_dir, size);
    if (route == PreviewRoute::FolderSummary) {
        start_fs_dir_preview(app, path);
    } else if (route == PreviewRoute::ArchiveListing) {
        start_fs_archive_listing_preview(app, path);
    } else if (route == PreviewRoute::Image) {
        start_fs_image_preview(app, path);
    } else if (route == PreviewRoute::QuickLook) {
        start_fs_qlook_preview(app, path);
    } else if (route == PreviewRoute::Text) {
        start_fs_text_preview(app, path);
    } else {
        // For a path, TooLarge is the only route that reaches here, because route_fs_preview never
        // gives Parquet.
        preview.error = kTooLarge;
    }
}

void trigger_preview_for_entry(KorvanApp& app, std::size_t index, std::string path, std::uint64_t size) {
    PreviewState& preview = app.preview;
    if (preview.entry_index == index) return;
    forget_preview(preview);
    preview.entry_index = index;
    const PreviewRoute route = route_entry_preview(path, size);
    if (route == PreviewRoute::ArchiveListing) {
        start_archive_listing_preview(app, index, path);
    } else if (route == PreviewRoute::Image) {
        start_preview_load(app, index, path);
    } else if (route == PreviewRoute::QuickLook) {
        start_qlook_preview_load(app, index, path);
    } else if (route == PreviewRoute::Text) {
        start_text_preview_load(app, index, path);
    } else {
        // For an entry, Parquet gets its own message; any other route without a launcher is
        // reported as too large.
        preview.error = route == PreviewRoute::Parquet ? kParquet : kTooLarge;
    }
}

}  // namespace korvan
