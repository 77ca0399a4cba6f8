// Splitting a finished archive into numbered parts (archive.001, archive.002, ...).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "lib/common/error.hpp"

namespace korvan {

namespace fs = std::filesystem;

// The path of part `number` (from 1): the last extension replaced by the
// number with at least three digits ("archive.zip" -> "archive.001").
fs::path part_path(const fs::path& archive, std::uint64_t number);

// Splits `archive` into parts of `part_size` bytes, the last one shorter.
// An archive no longer than `part_size` (or a size of 0) is left alone and is
// the single result. Otherwise the parts are streamed into temporary files
// beside the archive, renamed into place once all are complete, and the
// archive is deleted. On failure every file written is removed and the
// archive stays as it was.
Result<std::vector<fs::path>> split_into_parts(const fs::path& archive, std::uint64_t part_size);

}  // namespace korvan
