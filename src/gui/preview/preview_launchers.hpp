// Preview launchers and the bookkeeping of preview requests.
//
// A launcher hands its worker to the lane of its kind (image or text): the
// worker starts at once unless the lane already runs its most workers, else it
// waits in place of any request waiting before it (preview_lane.hpp). The
// frame driver takes results through take_image_preview_result /
// take_text_preview_result, which also start the waiting request once a
// worker has ended. All of this runs on the user-interface thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "gui/app.hpp"

namespace korvan {

// Files and folders on disk; the name in the result is the path as text.
void start_fs_dir_preview(KorvanApp& app, const fs::path& path);
void start_fs_text_preview(KorvanApp& app, const fs::path& path);
void start_fs_image_preview(KorvanApp& app, const fs::path& path);
void start_fs_qlook_preview(KorvanApp& app, const fs::path& path);
void start_fs_archive_listing_preview(KorvanApp& app, const fs::path& path);

// Entries of the open archive; each first refuses with "No archive path" or
// "Preview not supported for {format} format" in `preview.error`.
void start_text_preview_load(KorvanApp& app, std::size_t index, const std::string& entry_path);
void start_preview_load(KorvanApp& app, std::size_t index, const std::string& entry_path);
void start_qlook_preview_load(KorvanApp& app, std::size_t index, const std::string& entry_path);
void start_archive_listing_preview(KorvanApp& app, std::size_t index, const std::string& entry_path);

// Forgets what the preview shows and asks for (selection, content, error,
// waiting requests) and begins a new generation, so every result still on its
// way is dropped. The zoom view's state stays.
void forget_preview(PreviewState& preview);

// The result of the newest request's worker once it is there; a stale one is
// dropped. A waiting request starts when the lane has room for it again.
std::optional<ImagePreviewResult> take_image_preview_result(KorvanApp& app);
std::optional<TextPreviewResult> take_text_preview_result(KorvanApp& app);

// A result or a waiting request is still to come, so frames must keep coming.
bool preview_work_pending(const PreviewState& preview);

// Holds `image` in place of the current one, whose texture is retired.
void replace_preview_image(PreviewState& preview, std::optional<ImagePreview> image);
// Frees the retired textures: call at the start of a frame, once the previous
// frame (the last that may have drawn them) has been rendered.
void release_retired_textures(PreviewState& preview);

}  // namespace korvan
