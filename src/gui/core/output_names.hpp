// The names a new archive takes beside the user's files: a free name to
// propose, the existing files a new archive (or its parts) would replace, and
// the check that a job replaces only those the user was shown.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "lib/common/error.hpp"

namespace korvan {

namespace fs = std::filesystem;

// `wanted` when nothing stands at it (not even a dangling link), else the
// first free one of "stem 2.ext", "stem 3.ext", ... ("data.zip" gives
// "data 2.zip").
fs::path free_path(const fs::path& wanted);

// The same for a folder, whose whole name is the stem ("photos" gives
// "photos 2", "v1.2" gives "v1.2 2").
fs::path free_folder_path(const fs::path& wanted);

// The existing files that writing a new archive at `archive` would replace:
// the archive itself and, when it is split, its parts (archive.001,
// archive.002, ...) from the first on, as long as they follow one another.
std::vector<fs::path> files_in_the_way(const fs::path& archive, bool split);

// Fails with "Output already exists: {path}" for the first of `in_the_way`
// that `may_replace` does not name.
Result<void> only_announced(std::span<const fs::path> in_the_way, std::span<const fs::path> may_replace);

}  // namespace korvan
