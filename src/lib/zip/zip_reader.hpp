// Our ZIP reader: the end record, the central directory and local headers of
// an archive held in memory (normally a ReadMap of the whole file), and a
// decompressing reader of one entry's data.
//
// Every offset and size read from the archive is checked against the bytes
// given, so a hostile archive yields an error, never a read outside them.
// Records hold spans into those bytes: they stay valid only while the bytes do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/common/mapped_file.hpp"
#include "lib/common/safe_path.hpp"
#include "lib/types.hpp"

namespace korvan::zip {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;
inline constexpr std::uint16_t kMethodBzip2 = 12;
inline constexpr std::uint16_t kMethodZstd = 93;
inline constexpr std::uint16_t kMethodAes = 99;

inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;

inline constexpr std::uint32_t kDosDirectoryAttribute = 0x10;

// The WinZip AES extra field (header ID 0x9901), seven data bytes.
struct AesField {
    std::uint16_t vendor_version = 0;  // 1 (AE-1) or 2 (AE-2)
    std::uint8_t strength = 0;         // 1: AES-128, 2: AES-192, 3: AES-256
    std::uint16_t method = 0;          // the real compression method
};

// What an entry's local header says, read ahead by read_local_headers.
struct LocalHeader {
    std::uint64_t data_offset = 0;
    const char* fault = nullptr;  // set when the header is unusable: local_data_offset's error text
    std::string unicode_name;     // as local_unicode_name gives it
};

// One central-directory record with every field as stored, ZIP64 values applied.
struct CentralRecord {
    std::uint16_t version_made_by = 0;
    std::uint16_t version_needed = 0;
    std::uint16_t flags = 0;
    std::uint16_t stored_method = 0;  // as stored: 99 for AES entries
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint32_t disk_start = 0;
    std::uint16_t internal_attributes = 0;
    std::uint32_t external_attributes = 0;
    std::uint64_t local_header_offset = 0;  // in the bytes given (a stub in front applied)
    Bytes name;     // raw name bytes
    Bytes extra;    // raw extra field of the central record
    Bytes comment;  // raw entry comment
    // The UTF-8 name of a valid Unicode Path field of the record (version 1, the
    // CRC-32 of `name`, valid non-empty UTF-8); empty when none. Malformed: ignored.
    Bytes unicode_name;
    std::optional<AesField> aes;
    std::optional<LocalHeader> local;  // the local header, once read ahead

    // The compression method of the data: the AES field's inner method in place of 99.
    std::uint16_t method() const { return stored_method == kMethodAes && aes ? aes->method : stored_method; }
    bool encrypted() const { return (flags & kFlagEncrypted) != 0; }
    // A folder: the stored name ends in a slash or a backslash, or the external
    // attributes say so (a Unix directory mode in the high 16 bits, or the
    // MS-DOS directory bit from a host whose attributes are MS-DOS ones).
    bool is_dir() const;
};

struct CentralDirectory {
    std::vector<CentralRecord> records;  // central-directory order
    Bytes comment;                       // archive comment
    std::uint64_t prefix = 0;            // bytes of a stub in front of the archive
    std::uint64_t directory_offset = 0;  // where the central directory starts in the bytes given
    std::uint64_t directory_size = 0;    // bytes of the records read
    bool zip64 = false;
};

// Maps a whole archive file read-only with sequential-access advice. An empty
// file gives an empty map. Fails with the system's error when the file cannot
// be opened, else "mmap 실패" over the system's error.
Result<ReadMap> mmap_zip(const std::filesystem::path& path);

// The same map with the descriptor kept open, for read_local_headers.
struct ZipFile {
    ReadMap map;
    UniqueFd fd;
};
Result<ZipFile> open_zip(const std::filesystem::path& path);

// Reads out.size() bytes of the file open at `fd` from `at`: the system's
// error, or kArchiveChanged when the file ends before them.
Result<void> read_exactly(int fd, std::uint64_t at, std::span<std::uint8_t> out);

// Finds the end record (a comment of up to 64 KiB, ZIP64 locator, a stub in
// front) and reads every central-directory record. Fails with
// "invalid Zip archive: {}" or "unsupported Zip archive: {}" (several disks).
Result<CentralDirectory> read_central_directory(Bytes archive);
// The same, and every record's local header read from `fd` (the file
// `archive` maps) on the pool, so local_data_offset and local_unicode_name
// need not touch the map: each first touch of a mapped page costs a fault,
// and the headers are spread over the whole file. A header the read cannot
// reach whole (the file shrank) stays unread, to be read from the map under
// its guard.
Result<CentralDirectory> read_central_directory(Bytes archive, int fd);

// A slice of the central directory as it is read: where each of its records
// starts, found by their lengths and signatures, not yet parsed.
struct RecordSlice {
    Bytes bytes;                            // records' spans point into these
    std::span<const std::size_t> starts;    // of each record in `bytes`
    std::uint64_t prefix = 0;               // bytes of a stub in front of the archive
    std::size_t first = 0;                  // index of the slice's first record in the directory
    std::size_t expected = 0;               // records the end record announces, as far as the bytes allow

    // Record k of the slice, with read_record's checks: "invalid Zip archive: {}"
    // for a malformed extra field, "unsupported Zip archive: {}" for several disks.
    Result<CentralRecord> record(std::size_t k) const;
};
// Takes a slice's records, parsing those it needs; its error ends the walk.
using RecordSink = std::function<Result<void>(const RecordSlice&)>;

// read_central_directory's work with the directory read from `fd` in slices
// of a few MiB and each slice given to `sink`: neither the whole directory
// nor its records are held at once, and no local header is read. The slice's
// bytes stay valid only during the call of `sink`; a sink that fails stops
// the walk with its error, which should be that of its earliest record.
Result<CentralDirectory> read_central_records(Bytes archive, int fd, const RecordSink& sink);

// Checks the entry's local header and returns the offset of its data: the
// header's offset + 30 + the local name and extra lengths. Fails with
// "Invalid local file header" or "i/o error: {}" when the header lies past the end.
Result<std::uint64_t> local_data_offset(Bytes archive, const CentralRecord& record);

// The entry's stored (compressed) bytes: `compressed_size` bytes from its data
// offset, which must lie wholly inside the archive.
Result<Bytes> entry_data(Bytes archive, const CentralRecord& record);
// The same from a data offset already known (from the listing).
Result<Bytes> entry_data_at(Bytes archive, std::uint64_t data_offset, std::uint64_t compressed_size);

// Whether the entry's stored bytes could hold its recorded size: deflate
// expands at most 1032:1, so a larger size is a lie to refuse before
// allocating room for it. Other methods pass.
bool size_is_plausible(const CentralRecord& record);

// The UTF-8 name of a valid Unicode Path field in the entry's local header
// (version 1, the CRC-32 of the central record's raw name, valid non-empty
// UTF-8), as `unicode_name` is taken from the central record; empty when there
// is none or the header cannot be read.
Bytes local_unicode_name(Bytes archive, const CentralRecord& record);

// A compression method as listings name it: Stored, Deflated, Bzip2, Zstd, else Unknown.
EntryMethod entry_method(std::uint16_t method);

// A valid DOS date and time, else nothing (day 0, 31 February, hour 24, ...).
std::optional<EntryDateTime> decode_dos_datetime(std::uint16_t date, std::uint16_t time);

// A streaming reader of one entry's decompressed data (stored, deflate,
// bzip2, zstd). It produces at most the recorded uncompressed size; at the
// end it compares the CRC-32 of what it produced with the recorded one.
class EntryReader {
public:
    // Refuses an encrypted entry ("unsupported Zip archive: Password required
    // to decrypt file") and an unknown method ("unsupported Zip archive: {}").
    static Result<EntryReader> open(Bytes archive, const CentralRecord& record);

    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;
    ~EntryReader();

    // Fills up to out.size() bytes; returns 0 once the data has ended and been
    // verified. Errors: the decoder's text, "Invalid checksum" on a CRC-32
    // mismatch, an error for data longer or shorter than recorded.
    Result<std::size_t> read(std::span<std::uint8_t> out);

    // CRC-32 of everything produced so far.
    std::uint32_t crc() const;
    // The last read failed only because the CRC-32 did not match.
    bool crc_mismatch() const;

    struct State;

private:
    explicit EntryReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The error texts the reader uses, for callers that report the same situations.
inline constexpr std::string_view kInvalidChecksum = "Invalid checksum";
inline constexpr std::string_view kPasswordRequired = "unsupported Zip archive: Password required to decrypt file";
inline constexpr std::string_view kFileNotFound = "specified file not found in archive";

}  // namespace korvan::zip
