// The archive engine as the application sees it: stateless free functions.
// Each call opens or maps the archive afresh and releases everything before it
// returns. None can be cancelled; a failure leaves on disk what was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"
#include "lib/types.hpp"

namespace korvan {

namespace fs = std::filesystem;

// Format from the first bytes, else from the name's suffix.
Result<ArchiveFormat> detect_format(const fs::path& path);

// ZIP central directory: one entry per record, in central-directory order.
Result<std::vector<EntryInfo>> parse_central_directory(const fs::path& path);

// Raw stored name bytes to NFC text (UTF-8, else legacy encodings). Never fails.
std::string decode_filename(std::span<const std::uint8_t> bytes);

// Format and entries of any supported archive.
Result<ArchiveListing> list_entries(const fs::path& path);

// Extracts the whole archive under `dest`; `progress` counts finished items.
Result<ArchiveFormat> extract_archive(const fs::path& archive, const fs::path& dest, Progress& progress);

// Default ceiling for one entry read into memory.
inline constexpr std::uint64_t kDefaultEntryMemoryLimit = std::uint64_t(4) << 30;

// The decompressed bytes of one ZIP entry. Stops with an error once more than
// `limit` bytes would be produced, whatever size the archive records.
Result<std::vector<std::uint8_t>> extract_entry_to_memory(const fs::path& archive, std::size_t index,
                                                          std::uint64_t limit = kDefaultEntryMemoryLimit);

// Streams the decompressed bytes of one ZIP entry to `fd` (written from its
// current position) and returns how many were written. The data is verified
// as it goes, so on an error the file holds a partial copy that the caller
// must discard.
Result<std::uint64_t> extract_entry_to_fd(const fs::path& archive, std::size_t index, int fd,
                                          std::uint64_t limit = kDefaultEntryMemoryLimit);

// CRC-32 check of every file entry of a ZIP archive.
Result<ArchiveTestResult> test_zip_archive(const fs::path& archive, Progress& progress);

// Builds a ZIP archive at `output` from files and folders.
Result<CompressResult> compress_files_parallel(const std::vector<std::string>& inputs, const fs::path& output,
                                               const CompressOptions& options, Progress& progress);

// Whether an entry name ("/"-separated) is macOS metadata (.DS_Store, __MACOSX, ...).
bool is_macos_metadata(std::string_view name);

// Applies queued deletes, renames and additions, replacing the archive.
Result<ZipEditResult> apply_zip_edits(const fs::path& archive, const std::vector<ZipEditOp>& ops,
                                      const CompressOptions& options, Progress& progress);

}  // namespace korvan
