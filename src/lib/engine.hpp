// The archive engine as the application sees it: stateless free functions.
// Each call opens or maps the archive afresh and releases everything before it
// returns. None can be cancelled; a failure leaves on disk what was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/archive_identity.hpp"
#include "lib/common/error.hpp"
#include "lib/common/names.hpp"  // decode_filename
#include "lib/types.hpp"

namespace korvan {

namespace fs = std::filesystem;

// Format from the first bytes, else from the name's suffix.
Result<ArchiveFormat> detect_format(const fs::path& path);

// ZIP central directory: one entry per record, in central-directory order.
Result<ArchiveListing> parse_central_directory(const fs::path& path);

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

// One ZIP entry's decompressed bytes read piece by piece, for copies that must
// not be held whole in memory. The archive stays mapped while the stream lives.
// `open` fails as extract_entry_to_memory does (not a ZIP archive, no entry at
// `index`, an encrypted entry, an unknown method); a folder entry has no bytes.
// With the identity of the archive `listed`, a file at the path that is no
// longer that one fails with kArchiveChangedOnDisk: its entry at `index` may be
// another. The same holds for the readers built on it below.
class EntryStream {
public:
    static Result<EntryStream> open(const fs::path& archive, std::size_t index,
                                    const std::optional<ArchiveIdentity>& listed = std::nullopt);

    EntryStream(EntryStream&&) noexcept;
    EntryStream& operator=(EntryStream&&) noexcept;
    ~EntryStream();

    // Fills up to out.size() bytes; returns 0 once the data has ended and its
    // CRC-32 matched. Errors: damaged or cut data, a CRC-32 mismatch, a
    // length other than the recorded one.
    Result<std::size_t> read(std::span<std::uint8_t> out);
    // The uncompressed size the archive records (0 for a folder).
    std::uint64_t recorded_size() const;

    struct State;

private:
    explicit EntryStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Receives the decompressed bytes of one entry piece by piece; an error stops the read.
using EntrySink = std::function<Result<void>(std::span<const std::uint8_t>)>;

// Streams one ZIP entry through `sink` in pieces of at most 1 MiB, so no size
// is held in memory whole. The CRC-32 is checked at the end: a damaged entry
// fails after the sink has seen its bytes. A folder entry gives no bytes.
// A sink error is returned as it is.
Result<void> extract_entry_to_sink(const fs::path& archive, std::size_t index, const EntrySink& sink,
                                   const std::optional<ArchiveIdentity>& listed = std::nullopt);

// The start of one ZIP entry's decompressed data and the size it records.
struct EntryPrefix {
    std::vector<std::uint8_t> data;  // at most the `max_bytes` asked for
    std::uint64_t total_size = 0;    // the recorded uncompressed size (0 for a folder)
};

// Reads at most `max_bytes` of one ZIP entry, so memory stays bounded whatever
// the entry's size. An entry read to its end has its CRC-32 checked; a cut one
// cannot be.
Result<EntryPrefix> read_entry_prefix(const fs::path& archive, std::size_t index, std::size_t max_bytes,
                                      const std::optional<ArchiveIdentity>& listed = std::nullopt);

// CRC-32 check of every file entry of a ZIP archive.
Result<ArchiveTestResult> test_zip_archive(const fs::path& archive, Progress& progress);

// Builds a ZIP archive at `output` from files and folders.
Result<CompressResult> compress_files_parallel(const std::vector<std::string>& inputs, const fs::path& output,
                                               const CompressOptions& options, Progress& progress);

// Whether an entry name ("/"-separated) is macOS metadata (.DS_Store, __MACOSX, ...).
bool is_macos_metadata(std::string_view name);

// Only ZIP archives are edited: fails with "Edit not supported for {format}
// format: only ZIP archives are edited" when the file's first bytes or its
// name say another format. A file of no known format passes; the edit then
// reads it as ZIP. For the window, to refuse before an edit is queued.
Result<void> check_editable(const fs::path& archive);

// Applies queued deletes, renames and additions, replacing the archive. The
// bytes before the first entry (a self-extracting or script header) and the
// archive comment are kept as they were.
Result<ZipEditResult> apply_zip_edits(const fs::path& archive, const std::vector<ZipEditOp>& ops,
                                      const CompressOptions& options, Progress& progress);

}  // namespace korvan
