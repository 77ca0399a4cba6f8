// The text preview of an archive: a header, the format and totals, then every
// entry (small archives) or a summary by top-level folder (large ones).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/common/error.hpp"
#include "lib/types.hpp"

namespace korvan {

namespace fs = std::filesystem;

// From this many entries on, the listing is summarised by folder.
inline constexpr std::size_t kListingSummaryThreshold = 200;

// Lists the archive at `path` under the header name and size given. Never
// fails: a listing error becomes a line of the text (the engine refuses what
// is not a regular file without waiting on it).
std::string format_archive_listing(const fs::path& path, const std::string& name, std::uint64_t size);

// The same text from a listing already made (or its error).
std::string archive_listing_text(const std::string& name, std::uint64_t size, const Result<ArchiveListing>& listing);

}  // namespace korvan
