#include "lib/zip/zip_reader.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "lib/common/earliest_failure.hpp"
#include "lib/common/pool.hpp"
#include "lib/common/regular_file.hpp"
#include "lib/common/utf8.hpp"
#include "lib/zip/byte_reader.hpp"
#include "lib/common/map_guard.hpp"
#include "lib/zip/winzip_aes.hpp"
#include "lib/zip/zip_signatures.hpp"

namespace korvan::zip {
namespace {

constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;

std::unexpected<Error> invalid(std::string_view why) { return fail("invalid Zip archive: " + std::string(why)); }
std::unexpected<Error> unsupported(std::string_view why) {
    return fail("unsupported Zip archive: " + std::string(why));
}

// The end record's fields, widened to the ZIP64 sizes.
struct EndRecord {
    std::size_t position = 0;       // of the classic end record
    std::size_t directory_end = 0;  // where the central directory should end
    std::uint32_t disk = 0;
    std::uint32_t directory_disk = 0;
    std::uint64_t disk_entries = 0;
    std::uint64_t entries = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t directory_offset = 0;
    Bytes comment;
    bool zip64 = false;
    // Where the central directory starts in the bytes given, and the bytes of
    // a stub in front; set once the directory checks out.
    std::uint64_t start = 0;
    std::uint64_t prefix = 0;
};

// Where the central directory really starts: at its recorded offset, or
// shifted by the length of a stub put in front of the archive. A directory
// of no records must still be where the end record puts it; one that claims
// bytes, whatever its count, must begin with a record.
Result<void> locate_directory(Bytes archive, EndRecord& end) {
    const std::uint64_t end_of_directory = end.directory_end;
    if (end.directory_size > end_of_directory) return invalid("central directory size is larger than the archive");
    const std::uint64_t actual = end_of_directory - end.directory_size;
    if (end.directory_offset > actual) return invalid("central directory offset lies past its end");
    end.start = actual;
    end.prefix = actual - end.directory_offset;
    const bool holds_records = end.entries > 0 || end.directory_size > 0;
    if (holds_records && (archive.size() - actual < 4 || load_u32(archive.data() + actual) != kCentralSignature)) {
        // A directory followed by something else before the end record: trust the recorded offset.
        if (end.directory_offset > archive.size() - 4 ||
            load_u32(archive.data() + end.directory_offset) != kCentralSignature) {
            return invalid("Invalid central directory header");
        }
        end.start = end.directory_offset;
        end.prefix = 0;
    }
    return {};
}

// The six fields both end records hold, in the same order; the ZIP64
// record's are twice as wide.
void read_shared_fields(ByteReader& r, EndRecord& end, bool zip64) {
    const auto disk = [&]() -> std::uint32_t { return zip64 ? r.u32() : r.u16(); };
    const auto count = [&]() -> std::uint64_t { return zip64 ? r.u64() : r.u16(); };
    const auto size = [&]() -> std::uint64_t { return zip64 ? r.u64() : r.u32(); };
    end.disk = disk();
    end.directory_disk = disk();
    end.disk_entries = count();
    end.entries = count();
    end.directory_size = size();
    end.directory_offset = size();
}

// Applies the ZIP64 end record a locator before the end record leads to. A
// locator whose record does not check out (a stored name may hold its
// signature just there) leaves the classic end record as it was.
Result<void> apply_zip64_end(Bytes archive, EndRecord& end) {
    if (end.position < kLocatorSize) return {};
    const std::size_t locator_at = end.position - kLocatorSize;
    ByteReader locator(archive.subspan(locator_at, kLocatorSize));
    if (locator.u32() != kZip64LocatorSignature) return {};
    const std::uint32_t locator_disk = locator.u32();
    const std::uint64_t zip64_offset = locator.u64();
    const std::uint32_t disks = locator.u32();
    // The record ends at the locator; with a stub in front, it sits just before it.
    const auto holds_record = [&](std::uint64_t at) {
        return at <= locator_at && locator_at - at >= kZip64EndSize &&
               load_u32(archive.data() + at) == kZip64EndSignature &&
               load_u64(archive.data() + at + 4) == locator_at - at - 12;
    };
    std::uint64_t at = zip64_offset;
    if (!holds_record(at)) {
        at = locator_at >= kZip64EndSize ? locator_at - kZip64EndSize : ~std::uint64_t{0};
        if (!holds_record(at)) return {};
    }
    EndRecord zip64 = end;
    ByteReader record(archive.subspan(at, kZip64EndSize));
    record.skip(4 + 8 + 2 + 2);
    read_shared_fields(record, zip64, true);
    zip64.zip64 = true;
    zip64.directory_end = static_cast<std::size_t>(at);
    if (!locate_directory(archive, zip64)) return {};
    if (locator_disk != 0 || disks > 1) return unsupported("multi-disk archives are not supported");
    end = zip64;
    return {};
}

// The end record at `position`, its comment cut at the end of the bytes, and
// its central directory located.
Result<EndRecord> end_record_at(Bytes archive, std::size_t position) {
    ByteReader r(archive.subspan(position, kEndSize));
    r.skip(4);
    EndRecord end;
    end.position = position;
    end.directory_end = position;
    read_shared_fields(r, end, false);
    const std::size_t comment = r.u16();
    end.comment = archive.subspan(position + kEndSize, std::min(comment, archive.size() - position - kEndSize));
    if (auto zip64 = apply_zip64_end(archive, end); !zip64) return fail(std::move(zip64.error()));
    const bool split = end.disk != 0 || end.directory_disk != 0 || end.disk_entries != end.entries;
    if (split) return unsupported("multi-disk archives are not supported");
    if (auto located = locate_directory(archive, end); !located) return fail(std::move(located.error()));
    return end;
}

// The last end record whose central directory checks out, looking back
// through the longest comment. A comment that claims more than follows it is
// cut; an end record in a comment, or in the data of an entry, is passed
// over when its directory is not where it says. Without one, the error of
// the last signature found.
Result<EndRecord> read_end_record(Bytes archive) {
    if (archive.size() < kEndSize) return invalid("Could not find central directory end");
    const std::size_t last = archive.size() - kEndSize;
    const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    std::optional<Error> last_error;  // of the last signature: the record most likely meant
    for (std::size_t pos = last + 1; pos-- > first;) {
        if (load_u32(archive.data() + pos) != kEndSignature) continue;
        auto end = end_record_at(archive, pos);
        if (end) return end;
        if (!last_error) last_error = std::move(end.error());
    }
    if (last_error) return fail(std::move(*last_error));
    return invalid("Could not find central directory end");
}

Result<void> apply_zip64_extra(Bytes data, CentralRecord& record) {
    ByteReader r(data);
    const auto take64 = [&](std::uint64_t& value) -> Result<void> {
        if (value != 0xFFFFFFFF) return {};
        if (r.remaining() < 8) return invalid("ZIP64 extra field is too short");
        value = r.u64();
        return {};
    };
    if (auto ok = take64(record.uncompressed_size); !ok) return ok;
    if (auto ok = take64(record.compressed_size); !ok) return ok;
    if (auto ok = take64(record.local_header_offset); !ok) return ok;
    if (record.disk_start == 0xFFFF && r.remaining() >= 4) record.disk_start = r.u32();
    return {};
}

Result<AesField> parse_aes_extra(Bytes data) {
    if (data.size() != 7) return invalid("AES extra field has a wrong length");
    ByteReader r(data);
    AesField aes;
    aes.vendor_version = r.u16();
    const std::uint16_t vendor = r.u16();
    aes.strength = r.u8();
    aes.method = r.u16();
    if (vendor != 0x4541 || aes.vendor_version < 1 || aes.vendor_version > 2 || aes.strength < 1 ||
        aes.strength > 3) {
        return invalid("AES extra field is malformed");
    }
    return aes;
}

// The UTF-8 name of a Unicode Path field's data when the field is version 1,
// its CRC-32 is that of `raw_name` (the name it stands for) and the name is
// valid, non-empty UTF-8; else empty. A malformed field is no error.
Bytes unicode_path_name(Bytes field, Bytes raw_name) {
    constexpr std::size_t kHeader = 5;  // version, CRC-32
    if (field.size() <= kHeader || field[0] != 1) return {};
    const auto raw_crc = static_cast<std::uint32_t>(libdeflate_crc32(0, raw_name.data(), raw_name.size()));
    if (load_u32(field.data() + 1) != raw_crc) return {};
    const Bytes name = field.subspan(kHeader);
    if (!is_valid_utf8(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()))) return {};
    return name;
}

// Walks the extra field; a trailing piece too short for a header is ignored.
Result<void> apply_extra_fields(CentralRecord& record) {
    ByteReader r(record.extra);
    while (r.remaining() >= 4) {
        const std::uint16_t id = r.u16();
        const std::uint16_t size = r.u16();
        if (size > r.remaining()) {
            if (id == kAesExtraId || id == kZip64ExtraId) return invalid("extra field is truncated");
            break;
        }
        const Bytes data = r.take(size);
        if (id == kZip64ExtraId) {
            if (auto ok = apply_zip64_extra(data, record); !ok) return ok;
        } else if (id == kAesExtraId) {
            auto aes = parse_aes_extra(data);
            if (!aes) return fail(std::move(aes.error()));
            record.aes = *aes;
        } else if (id == kUnicodePathExtraId && record.unicode_name.empty()) {
            record.unicode_name = unicode_path_name(data, record.name);
        }
    }
    return {};
}

// The data of the first sub-field `id` of an extra field, if whole.
std::optional<Bytes> find_extra_field(Bytes extra, std::uint16_t id) {
    ByteReader r(extra);
    while (r.remaining() >= 4) {
        const std::uint16_t field = r.u16();
        const std::uint16_t size = r.u16();
        if (size > r.remaining()) return std::nullopt;
        const Bytes data = r.take(size);
        if (field == id) return data;
    }
    return std::nullopt;
}

// Hosts of the "version made by" field whose external attributes are MS-DOS
// ones: MS-DOS and OS/2 FAT, OS/2 HPFS, Windows NTFS (10, or 11 as Info-ZIP
// numbers it), VFAT.
bool has_dos_attributes(std::uint16_t version_made_by) {
    const unsigned host = version_made_by >> 8;
    return host == 0 || host == 6 || host == 10 || host == 11 || host == 14;
}

Result<CentralRecord> read_record(ByteReader& r, std::uint64_t prefix) {
    if (r.remaining() < kCentralSize || r.u32() != kCentralSignature) return invalid("Invalid central directory header");
    CentralRecord record;
    record.version_made_by = r.u16();
    record.version_needed = r.u16();
    record.flags = r.u16();
    record.stored_method = r.u16();
    record.dos_time = r.u16();
    record.dos_date = r.u16();
    record.crc32 = r.u32();
    record.compressed_size = r.u32();
    record.uncompressed_size = r.u32();
    const std::size_t name_length = r.u16();
    const std::size_t extra_length = r.u16();
    const std::size_t comment_length = r.u16();
    record.disk_start = r.u16();
    record.internal_attributes = r.u16();
    record.external_attributes = r.u32();
    record.local_header_offset = r.u32();
    if (r.remaining() < name_length + extra_length + comment_length) return invalid("central directory record is truncated");
    record.name = r.take(name_length);
    record.extra = r.take(extra_length);
    record.comment = r.take(comment_length);
    if (auto ok = apply_extra_fields(record); !ok) return fail(std::move(ok.error()));
    if (record.disk_start != 0) return unsupported("multi-disk archives are not supported");
    // An offset past the end stays past it; reading the local header reports that.
    constexpr std::uint64_t kPastEnd = ~std::uint64_t{0};
    record.local_header_offset =
        record.local_header_offset > kPastEnd - prefix ? kPastEnd : record.local_header_offset + prefix;
    return record;
}

}  // namespace

Result<ZipFile> open_zip(const std::filesystem::path& path) {
    auto fd = open_regular_file(path);
    if (!fd) return fail(std::move(fd.error()));
    ZipFile file{ReadMap(), UniqueFd(*fd)};
    auto map = with_context(ReadMap::map(*fd, MADV_SEQUENTIAL), "mmap 실패");
    if (!map) return fail(std::move(map.error()));
    file.map = std::move(*map);
    return file;
}

Result<ReadMap> mmap_zip(const std::filesystem::path& path) {
    auto file = open_zip(path);
    if (!file) return fail(std::move(file.error()));
    return std::move(file->map);
}

namespace {

// Old writers store the entry count modulo 65,536 without a ZIP64 record: the
// records are read to the directory's recorded size, beyond the count.
struct DirectoryExtent {
    std::uint64_t recorded_size = 0;
    std::uint64_t count = 0;

    // Another record to read at `at` (bytes into the directory, `r` reading
    // there): the count is not reached yet, or one more record begins inside
    // the recorded size.
    bool more(std::uint64_t records, std::uint64_t at, const ByteReader& r) const {
        if (records < count) return true;
        return at < recorded_size && r.remaining() >= kCentralSize && load_u32(r.rest().data()) == kCentralSignature;
    }
    // Whether `more` may hold once the bytes at `at` are seen.
    bool may_go_on(std::uint64_t records, std::uint64_t at) const { return records < count || at < recorded_size; }
};

// The count may differ from the records only by whole wraps of 16 bits.
Result<void> check_count(std::uint64_t records, std::uint64_t count) {
    if (records == count || (records - count) % 0x10000 == 0) return {};
    return invalid("the entry count does not match the central directory");
}

// The whole length of the record whose fixed part starts at `p`: the fixed
// part, the name, the extra field and the comment.
std::size_t stated_length(const std::uint8_t* p) {
    return kCentralSize + std::size_t{load_u16(p + 28)} + load_u16(p + 30) + load_u16(p + 32);
}

// A whole record lies ahead in the slice.
bool whole_record_ahead(const ByteReader& r) {
    return r.remaining() >= kCentralSize && r.remaining() >= stated_length(r.rest().data());
}

// The length of the record `r` is at, checked as read_record checks it.
Result<std::size_t> record_length(const ByteReader& r) {
    const std::uint8_t* p = r.rest().data();
    if (r.remaining() < kCentralSize || load_u32(p) != kCentralSignature) return invalid("Invalid central directory header");
    const std::size_t length = stated_length(p);
    if (r.remaining() < length) return invalid("central directory record is truncated");
    return length;
}

// Several times the largest record (46 bytes and three 16-bit lengths); small
// enough that the pool starts on the first records soon.
constexpr std::size_t kSlice = std::size_t(1) << 20;

// Where the records of one slice start, found by their lengths alone (the
// walk is serial, so it does no more); a record that cannot be read whole
// ends the walk with its error once the records before it are handed over.
struct SliceScan {
    std::vector<std::size_t> starts;
    std::size_t end = 0;  // bytes of the slice walked
    bool more = true;     // the directory goes on past the slice
    std::optional<Error> error;
};

void scan_slice(Bytes slice, bool last, const DirectoryExtent& extent, std::uint64_t listed,
                std::uint64_t consumed, SliceScan& scan) {
    ByteReader r(slice);
    scan.starts.clear();
    scan.error.reset();
    const auto walked = [&] { return slice.size() - r.remaining(); };
    for (;;) {
        const std::uint64_t records = listed + scan.starts.size();
        // At the end of a slice the next one decides: too few bytes are left
        // here to tell whether a record begins.
        if (!last && !whole_record_ahead(r)) {
            scan.more = extent.may_go_on(records, consumed + walked());
            break;
        }
        if (!(scan.more = extent.more(records, consumed + walked(), r))) break;
        auto length = record_length(r);
        if (!length) {
            scan.error = std::move(length.error());
            scan.more = false;
            break;
        }
        scan.starts.push_back(walked());
        r.skip(*length);
    }
    scan.end = walked();
}

}  // namespace

Result<CentralRecord> RecordSlice::record(std::size_t k) const {
    ByteReader r(bytes.subspan(starts[k]));
    return read_record(r, prefix);
}

namespace {

// Reads the directory from the map (`fd` < 0: one slice, spans into the
// map) or with pread in slices of kSlice (spans into the slice), so that no
// more than a slice of it is held at once.
Result<CentralDirectory> walk_directory(Bytes archive, int fd, const RecordSink& sink) {
    auto end = read_end_record(archive);
    if (!end) return fail(std::move(end.error()));
    CentralDirectory directory;
    directory.comment = end->comment;
    directory.zip64 = end->zip64;
    directory.prefix = end->prefix;
    const std::uint64_t start = end->start;
    directory.directory_offset = start;
    const std::uint64_t available = archive.size() - start;
    const DirectoryExtent extent{end->directory_size, end->entries};
    // Never trust the recorded count for an allocation: each record takes at least 46 bytes.
    const std::uint64_t expected = std::min(end->entries, available / kCentralSize);
    // Left uninitialised: every byte of a slice is read into it first.
    std::unique_ptr<std::uint8_t[]> buffer;
    SliceScan scan;
    std::uint64_t consumed = 0;  // bytes of the directory read
    std::size_t listed = 0;
    while (scan.more) {
        Bytes slice = archive.subspan(static_cast<std::size_t>(start + consumed));
        if (fd >= 0) {
            if (!buffer) buffer.reset(new std::uint8_t[static_cast<std::size_t>(std::min<std::uint64_t>(kSlice, available))]);
            const std::span<std::uint8_t> room(buffer.get(), std::min<std::uint64_t>(kSlice, available - consumed));
            if (auto read = read_exactly(fd, start + consumed, room); !read) return fail(std::move(read.error()));
            slice = room;
        }
        scan_slice(slice, slice.size() == available - consumed, extent, listed, consumed, scan);
        const RecordSlice records{slice, scan.starts, directory.prefix, listed, static_cast<std::size_t>(expected)};
        if (auto taken = sink(records); !taken) return fail(std::move(taken.error()));
        listed += scan.starts.size();
        if (scan.error) return fail(std::move(*scan.error));
        consumed += scan.end;
    }
    if (auto counted = check_count(listed, end->entries); !counted) return fail(std::move(counted.error()));
    directory.directory_size = consumed;
    return directory;
}

}  // namespace

// Every record of the directory, parsed on the pool; the map is read under
// the guard on every thread.
Result<CentralDirectory> read_central_directory(Bytes archive) {
    Result<CentralDirectory> directory = fail("");
    std::vector<CentralRecord> records;
    const auto keep = [&](const RecordSlice& slice) -> Result<void> {
        records.resize(slice.starts.size());
        EarliestFailure failure;
        constexpr std::size_t kGrain = 64;
        pool::for_each_index(
            records.size(),
            [&](std::size_t k) {
                const bool intact = guarded([&] {
                    auto record = slice.record(k);
                    if (record) {
                        records[k] = std::move(*record);
                    } else {
                        failure.offer(k, std::move(record.error()));
                    }
                });
                if (!intact) failure.offer(k, Error(std::string(kArchiveChanged)));
            },
            kGrain);
        if (auto error = failure.take()) return fail(std::move(*error));
        return {};
    };
    if (!guarded([&] { directory = walk_directory(archive, -1, keep); })) return archive_changed();
    if (directory) directory->records = std::move(records);
    return directory;
}

Result<CentralDirectory> read_central_records(Bytes archive, int fd, const RecordSink& sink) {
    Result<CentralDirectory> directory = fail("");
    if (!guarded([&] { directory = walk_directory(archive, fd, sink); })) return archive_changed();
    return directory;
}

bool CentralRecord::is_dir() const {
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
    if (S_ISDIR(external_attributes >> 16)) return true;
    return has_dos_attributes(version_made_by) && (external_attributes & kDosDirectoryAttribute) != 0;
}

Result<void> read_exactly(int fd, std::uint64_t at, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail_errno(errno);
        if (n == 0) return archive_changed();
        done += static_cast<std::size_t>(n);
    }
    return {};
}

namespace {

constexpr const char* kLocalPastEnd = "i/o error: unexpected end of file";
constexpr const char* kLocalInvalid = "Invalid local file header";

// The same checks and results as local_data_offset and local_unicode_name,
// with the header read through `fd`; nothing when the file no longer holds it.
std::optional<LocalHeader> read_local_header(int fd, std::uint64_t size, const CentralRecord& record) {
    const std::uint64_t at = record.local_header_offset;
    if (at > size || size - at < kLocalSize) return LocalHeader{0, kLocalPastEnd, {}};
    // Most headers with their names and extra fields fit in one read of this much.
    std::array<std::uint8_t, 1024> head;
    const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), size - at));
    if (!read_exactly(fd, at, {head.data(), first})) return std::nullopt;
    if (load_u32(head.data()) != kLocalSignature) return LocalHeader{0, kLocalInvalid, {}};
    const std::uint64_t name_length = load_u16(head.data() + 26);
    const std::uint64_t extra_length = load_u16(head.data() + 28);
    LocalHeader header{at + kLocalSize + name_length + extra_length, nullptr, {}};
    const std::uint64_t extra_at = kLocalSize + name_length;
    if (extra_length == 0 || extra_at + extra_length > size - at) return header;
    std::vector<std::uint8_t> longer;
    Bytes extra;
    if (extra_at + extra_length <= first) {
        extra = Bytes(head.data() + extra_at, extra_length);
    } else {
        longer.resize(extra_length);
        if (!read_exactly(fd, at + extra_at, longer)) return std::nullopt;
        extra = longer;
    }
    const auto field = find_extra_field(extra, kUnicodePathExtraId);
    const Bytes name = field ? unicode_path_name(*field, record.name) : Bytes{};
    header.unicode_name.assign(name.begin(), name.end());
    return header;
}

void read_local_headers(int fd, Bytes archive, CentralDirectory& directory) {
    constexpr std::size_t kGrain = 64;  // headers per task: a read costs about a microsecond
    pool::for_each_index(
        directory.records.size(),
        [&](std::size_t i) {
            CentralRecord& record = directory.records[i];
            record.local = read_local_header(fd, archive.size(), record);
        },
        kGrain);
}

}  // namespace

Result<CentralDirectory> read_central_directory(Bytes archive, int fd) {
    auto directory = read_central_directory(archive);
    if (directory) read_local_headers(fd, archive, *directory);
    return directory;
}

Bytes local_unicode_name(Bytes archive, const CentralRecord& record) {
    if (record.local) {
        const std::string& name = record.local->unicode_name;
        return Bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    }
    const std::uint64_t at = record.local_header_offset;
    if (at > archive.size() || archive.size() - at < kLocalSize || load_u32(archive.data() + at) != kLocalSignature) {
        return {};
    }
    const std::uint64_t extra_at = at + kLocalSize + load_u16(archive.data() + at + 26);
    const std::uint64_t extra_length = load_u16(archive.data() + at + 28);
    if (extra_at > archive.size() || archive.size() - extra_at < extra_length) return {};
    const Bytes extra = archive.subspan(static_cast<std::size_t>(extra_at), extra_length);
    const auto field = find_extra_field(extra, kUnicodePathExtraId);
    return field ? unicode_path_name(*field, record.name) : Bytes{};
}

Result<std::uint64_t> local_data_offset(Bytes archive, const CentralRecord& record) {
    if (record.local) {
        if (record.local->fault != nullptr) return fail(record.local->fault);
        return record.local->data_offset;
    }
    const std::uint64_t at = record.local_header_offset;
    if (at > archive.size() || archive.size() - at < kLocalSize) return fail(kLocalPastEnd);
    if (load_u32(archive.data() + at) != kLocalSignature) return fail(kLocalInvalid);
    const std::uint64_t name_length = load_u16(archive.data() + at + 26);
    const std::uint64_t extra_length = load_u16(archive.data() + at + 28);
    return at + kLocalSize + name_length + extra_length;
}

Result<Bytes> entry_data_at(Bytes archive, std::uint64_t data_offset, std::uint64_t compressed_size) {
    if (data_offset > archive.size() || archive.size() - data_offset < compressed_size) {
        return fail("i/o error: entry data lies past the end of the archive");
    }
    return archive.subspan(static_cast<std::size_t>(data_offset), static_cast<std::size_t>(compressed_size));
}

Result<Bytes> entry_data(Bytes archive, const CentralRecord& record) {
    auto offset = local_data_offset(archive, record);
    if (!offset) return fail(std::move(offset.error()));
    return entry_data_at(archive, *offset, record.compressed_size);
}

bool size_is_plausible(const CentralRecord& record) {
    constexpr std::uint64_t kMaxRatio = 1032;
    constexpr std::uint64_t kSlack = 64;
    if (record.method() != kMethodDeflate) return true;
    const std::uint64_t compressed = record.compressed_size;
    return compressed >= (~std::uint64_t{0} - kSlack) / kMaxRatio ||
           record.uncompressed_size <= compressed * kMaxRatio + kSlack;
}

EntryMethod entry_method(std::uint16_t method) {
    switch (method) {
        case kMethodStored: return EntryMethod::Stored;
        case kMethodDeflate: return EntryMethod::Deflated;
        case kMethodBzip2: return EntryMethod::Bzip2;
        case kMethodZstd: return EntryMethod::Zstd;
        default: return EntryMethod::Unknown;
    }
}

std::optional<EntryDateTime> decode_dos_datetime(std::uint16_t date, std::uint16_t time) {
    EntryDateTime t;
    t.year = static_cast<std::uint16_t>(1980 + (date >> 9));
    t.month = static_cast<std::uint8_t>((date >> 5) & 0x0F);
    t.day = static_cast<std::uint8_t>(date & 0x1F);
    t.hour = static_cast<std::uint8_t>(time >> 11);
    t.minute = static_cast<std::uint8_t>((time >> 5) & 0x3F);
    t.second = static_cast<std::uint8_t>((time & 0x1F) * 2);
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    constexpr std::uint8_t month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.month < 1 || t.month > 12) return std::nullopt;
    const std::uint8_t last_day = t.month == 2 && leap ? 29 : month_days[t.month - 1];
    if (t.day < 1 || t.day > last_day || t.hour > 23 || t.minute > 59 || t.second > 60) return std::nullopt;
    if (t.second == 60) t.second = 58;
    return t;
}

}  // namespace korvan::zip
