// The bodies of the document and archive-listing previews. Each runs on a
// worker thread, touches only its arguments and the work folders, and returns
// what its launcher stores in the preview slot.
#pragma once

#include <cstddef>
#include <string>

#include "gui/app.hpp"
#include "gui/platform/platform.hpp"

namespace korvan {

// The listing of an archive on disk; never an error.
TextPreviewResult fs_archive_listing_worker(const fs::path& path, const std::string& name);
// The listing of a ZIP entry that is itself an archive, from a copy in the
// work folders.
TextPreviewResult archive_listing_preview_worker(const ListedArchive& archive, std::size_t index, const std::string& name,
                                                 platform::Platform& os);
// The thumbnail of a document on disk.
ImagePreviewResult fs_qlook_preview_worker(const fs::path& path, const std::string& name, platform::Platform& os);
// The thumbnail of a document stored in the open ZIP archive.
ImagePreviewResult qlook_preview_worker(const ListedArchive& archive, std::size_t index, const std::string& name,
                                        platform::Platform& os);

}  // namespace korvan
