// Splitting a new archive into numbered parts (archive.001, archive.002, ...).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/types.hpp"

namespace korvan {

namespace fs = std::filesystem;

// The path of part `number` (from 1): the last extension replaced by the
// number with at least three digits ("archive.zip" -> "archive.001").
fs::path part_path(const fs::path& archive, std::uint64_t number);

// Splits the finished archive `whole` into parts of `part_size` bytes named
// after `archive`, the last one shorter. A `whole` no longer than
// `part_size` (or a size of 0) is renamed to `archive`, the single result.
// Parts are streamed into temporary files beside their names and renamed
// into place once all are complete; then the parts of an older set past the
// new ones are removed, so that no part of it stands under its name.
// Existing files (the names taken, the older parts) are replaced or removed
// only when `may_replace` names them; otherwise the split fails before any
// name is taken ("Output already exists: {path}"). On failure every file
// written is removed; `whole` is left to the caller.
Result<std::vector<fs::path>> split_into_parts(const fs::path& whole, const fs::path& archive, std::uint64_t part_size,
                                               std::span<const fs::path> may_replace);

// Writes a whole archive at the path it is given.
using CompressWhole = std::function<Result<CompressResult>(const fs::path& whole)>;
// A new archive in parts: written whole into a work folder of its own beside
// `archive` (never under a name of the user's), split as above, and the
// folder removed. The result names the parts.
Result<CompressResult> compress_in_parts(const CompressWhole& compress, const fs::path& archive,
                                         std::uint64_t part_size, std::span<const fs::path> may_replace);

}  // namespace korvan
