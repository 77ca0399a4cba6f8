// The bodies of the document-thumbnail and archive-listing preview workers,
// run on worker threads by their launchers (see preview_launchers.hpp). Each
// returns the one result its launcher stores; none touches KorvanApp.
#pragma once

#include <cstddef>
#include <string>

#include "gui/app.hpp"

namespace korvan {

namespace platform {
class Platform;
}

// The listing of an archive file on disk, as text.
TextPreviewResult fs_archive_listing_worker(const fs::path& path, const std::string& name);
// The listing of an archive stored in entry `index` of a ZIP archive.
TextPreviewResult archive_listing_preview_worker(const fs::path& archive, std::size_t index, const std::string& name);
// The thumbnail of a document on disk. `os` outlives the worker: the real
// platform lives as long as the process.
ImagePreviewResult fs_qlook_preview_worker(const fs::path& path, const std::string& name, platform::Platform& os);
// The thumbnail of a document stored in entry `index` of a ZIP archive.
ImagePreviewResult qlook_preview_worker(const fs::path& archive, std::size_t index, const std::string& name,
                                        platform::Platform& os);

}  // namespace korvan
