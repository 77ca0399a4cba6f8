// Opening a file the user pointed at (an archive to read, a file to add or
// compress) without letting what sits at the path hold the caller: a named
// pipe without a writer, or a device, would block an ordinary open for ever.
#pragma once

#include <filesystem>

#include "lib/common/error.hpp"

namespace korvan {

// Opens `path` read-only and returns the descriptor, which the caller closes.
// The open itself never blocks; anything but a regular file is closed again
// and refused with "not a regular file: {path}". The system's error when the
// file cannot be opened.
Result<int> open_regular_file(const std::filesystem::path& path);

// The refusal of something at `path` that is not a regular file.
Error not_a_regular_file(const std::filesystem::path& path);

}  // namespace korvan
