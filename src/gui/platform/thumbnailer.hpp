// The document thumbnailer: given a file and an output folder, writes a
// picture of the document named after the file plus ".png" into the folder,
// as the desktop's thumbnail program does. PDF pages are rendered by
// pdftoppm; office and other ZIP-container documents give the thumbnail their
// container stores (the file's content decides, whatever its name says).
#pragma once

#include <chrono>
#include <filesystem>

#include "gui/platform/platform.hpp"

namespace korvan::platform {

// Longest side of a rendered page, in pixels.
inline constexpr int kThumbnailSide = 1024;
// A converter still running after this is killed.
inline constexpr std::chrono::milliseconds kThumbnailBound{10'000};

// Makes `out_dir`/"{file name}.png". Like a child process, it answers with an
// exit status (0 on success) and a standard error telling why it failed; the
// error result means the converter could not be started at all.
Result<ProcessOutput> make_thumbnail(Platform& platform, const fs::path& file, const fs::path& out_dir,
                                     std::chrono::milliseconds bound = kThumbnailBound);

}  // namespace korvan::platform
