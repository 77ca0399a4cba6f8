// The bodies of the text, image and folder preview workers. Each is a plain
// function of its inputs, run on a worker thread by its launcher, whose result
// the launcher stores in the preview slot; none touches KorvanApp.
//
// Errors are the texts users read: "Read failed: {}", "Extract failed: {}",
// "File too large for preview (>50MB)", "Image decode failed: {}".
#pragma once

#include <cstddef>
#include <string>

#include "gui/app.hpp"

namespace korvan {

// The text of a file on disk (regular files only; a pipe or device is refused
// without waiting on it).
TextPreviewResult fs_text_preview_worker(const fs::path& path, const std::string& name);
// The text of a ZIP entry; reads at most its first 20 MiB (and one byte more).
TextPreviewResult text_preview_worker(const ListedArchive& archive, std::size_t index, const std::string& name);
// An image file on disk, decoded by its content.
ImagePreviewResult fs_image_preview_worker(const fs::path& path, const std::string& name,
                                           const PreviewTicket& ticket = {});
// An image stored in a ZIP entry.
ImagePreviewResult image_preview_worker(const ListedArchive& archive, std::size_t index, const std::string& name,
                                        const PreviewTicket& ticket = {});
// "Folder: {}\n\n  Files: {}\n  Folders: {}\n  Total size: {}" of a folder's
// direct entries; never fails, but stops walking a huge folder once its
// request is superseded.
TextPreviewResult fs_dir_preview_worker(const fs::path& path, const std::string& name,
                                        const PreviewTicket& ticket = {});

// The last component of `path` when it is a normal name ("a/b/" gives "b";
// "." and ".." give nothing), invalid UTF-8 replaced.
std::string path_name_text(const fs::path& path);

}  // namespace korvan
