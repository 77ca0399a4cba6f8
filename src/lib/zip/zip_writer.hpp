// Our ZIP writer: local headers, central directory, ZIP64, the stored,
// deflate, bzip2 and zstd methods, ZipCrypto and WinZip AES-256, and raw
// copies of entries from another archive.
//
// Entries are written one after another into a ByteSink; each local header is
// patched with the CRC-32 and sizes once its data is complete, except for
// ZipCrypto entries, whose sizes follow the data in a data descriptor (their
// check byte comes from the DOS time, as readers then expect). A name may
// occur once: "invalid Zip archive: Duplicate filename".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/types.hpp"
#include "lib/common/byte_sink.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan::zip {

inline constexpr std::uint16_t kDosDate1980 = 0x0021;  // 1980-01-01
inline constexpr std::uint32_t kDefaultFileMode = 0100644;
inline constexpr std::uint32_t kDefaultFolderMode = 040755;
inline constexpr std::string_view kDuplicateFilename = "invalid Zip archive: Duplicate filename";

struct EntryOptions {
    std::uint16_t method = kMethodDeflate;
    std::optional<std::int64_t> level;  // absent: the method's default
    std::uint16_t dos_date = kDosDate1980;
    std::uint16_t dos_time = 0;
    std::optional<std::uint32_t> unix_mode;  // absent: kDefaultFileMode
    bool large_file = false;                 // ZIP64 sizes in the local header
    std::optional<std::uint64_t> input_size;  // exact, when known: zstd sizes its window by it
    EncryptionKind encryption = EncryptionKind::NoEncryption;
    std::string password;  // read when encryption is not NoEncryption
};

// When a size or offset reaches these, the ZIP64 form is written. Tests lower them.
struct Zip64Limits {
    std::uint64_t size = 0xFFFFFFFF;
    std::uint64_t count = 0xFFFF;
};

// Whether an entry of `size` input bytes needs large-file mode (room for the
// worst growth of deflate, encryption headers and ZIP64's own limit).
bool needs_large_file(std::uint64_t size, const Zip64Limits& limits = {});

class ZipWriter {
public:
    explicit ZipWriter(ByteSink& sink, Zip64Limits limits = {});
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A stored folder entry; "/" is appended unless the name ends in "/" or "\".
    Result<void> add_directory(std::string_view name, std::uint32_t unix_mode = kDefaultFolderMode);

    // Streaming: start, write the uncompressed data in pieces, finish.
    Result<void> start_entry(std::string_view name, const EntryOptions& options);
    Result<void> write(std::span<const std::uint8_t> data);
    Result<void> finish_entry();

    // A whole entry from a buffer; deflate goes through the one-shot compressor.
    Result<void> add_whole(std::string_view name, const EntryOptions& options, std::span<const std::uint8_t> data);

    // Copies an entry of `archive` without recompressing it: data, method,
    // flags, CRC-32, sizes, extra fields (ZIP64 rewritten), attributes and
    // comment. A new name drops the Unicode path field that named the old one.
    // An invalid date becomes 1980-01-01 00:00:00 (a ZipCrypto entry with a
    // data descriptor keeps its time, its password check). With `drop_source_pages`,
    // `archive` is a file map whose pages are released once copied.
    Result<void> copy_raw(Bytes archive, const CentralRecord& record, std::optional<std::string_view> new_name = {},
                          bool drop_source_pages = false);

    // Bytes kept in front of the first entry (a self-extracting or script
    // header); the entries' offsets count them, as readers expect of an
    // archive whose offsets run from the start of the file. Only before any entry.
    Result<void> write_stub(Bytes stub);
    // The archive comment the end record carries, at most 65,535 bytes.
    Result<void> set_comment(Bytes comment);

    // Central directory and end records. The writer takes nothing afterwards.
    Result<void> finish();

    std::size_t entry_count() const;

    struct Open;
    struct Central;

private:
    Result<void> claim_name(const std::string& name);
    Result<void> write_data(std::span<const std::uint8_t> data);

    ByteSink& sink_;
    Zip64Limits limits_;
    std::vector<Central> central_;
    std::unordered_set<std::string> names_;
    std::unique_ptr<Open> open_;
    std::vector<std::uint8_t> comment_;
    bool finished_ = false;
};

}  // namespace korvan::zip
