/*
 * Turns ZIP records into byte vectors, every integer written little-endian through put_u16,
 * put_u32 and put_u64. The writer builds a local header when an entry starts. It later either
 * overwrites that header's CRC and size bytes with local_sizes or follows the data with
 * data_descriptor. At the end it emits one central_header per entry, then end_records. A value too
 * large for its 32-bit or 16-bit field is written as the all-ones marker and the real value goes
 * into a ZIP64 extra field or ZIP64 end record, while strip_extra filters sub-fields out of a
 * copied extra field.
 */
#include "lib/zip/zip_records.hpp"

#include <algorithm>

#include "lib/zip/byte_reader.hpp"
#include "lib/zip/zip_writer.hpp"

namespace korvan::zip {
namespace {

// The marker that sends a reader to the ZIP64 data; a value equal to it must itself go to ZIP64,
// or it would be read as the marker.
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;

void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
void put_name(std::vector<std::uint8_t>& out, const std::string& name) {
    out.insert(out.end(), name.begin(), name.end());
}

}  // namespace

// Low byte first: 0x1234 appends 0x34, then 0x12; the wider writers build on this, so every field
// comes out little-endian.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_u16(out, static_cast<std::uint16_t>(v));
    put_u16(out, static_cast<std::uint16_t>(v >> 16));
}
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    put_u32(out, static_cast<std::uint32_t>(v));
    put_u32(out, static_cast<std::uint32_t>(v >> 32));
}

// Twelve bytes, in order CRC-32, compressed size, uncompressed size. These are the header's bytes
// 14 to 25 that finish_entry patches once the data is written, so the layout must match
// local_header's.
std::vector<std::uint8_t> local_sizes(const CentralFields& e, bool large) {
    std::vector<std::uint8_t> out;
    put_u32(out, e.crc32);
    put_u32(out, large ? kMax32 : static_cast<std::uint32_t>(e.compressed_size));
    put_u32(out, large ? kMax32 : static_cast<std::uint32_t>(e.uncompressed_size));
    return out;
}

std::vector<std::uint8_t> local_header(const CentralFields& e, bool large, std::span<const std::uint8_t> extra) {
    std::vector<std::uint8_t> out;
    // 30 fixed bytes, plus 20 for a possible ZIP64 field (4 of ID and length, 16 of sizes).
    out.reserve(30 + e.name.size() + extra.size() + 20);
    put_u32(out, kLocalSignature);
    put_u16(out, e.version_needed);
    put_u16(out, e.flags);
    put_u16(out, e.method);
    put_u16(out, e.dos_time);
    put_u16(out, e.dos_date);
    put_bytes(out, local_sizes(e, large));
    // Only 16 bits are kept; ZipWriter's claim_name refuses names over 65,535 bytes before a
    // header is built.
    put_u16(out, static_cast<std::uint16_t>(e.name.size()));
    put_u16(out, static_cast<std::uint16_t>(extra.size() + (large ? 20 : 0)));
    put_name(out, e.name);
    // The ZIP64 field is placed first in the extra field so ZipWriter can find its 16 data bytes
    // at 30 + name length + 4 and patch them; uncompressed size comes before compressed.
    if (large) {
        put_u16(out, kZip64ExtraId);
        put_u16(out, 16);
        put_u64(out, e.uncompressed_size);
        put_u64(out, e.compressed_size);
    }
    put_bytes(out, extra);
    return out;
}

// 16 bytes, or 24 when `large`; the narrow form keeps only the low 32 bits of each size.
std::vector<std::uint8_t> data_descriptor(const CentralFields& e, bool large) {
    std::vector<std::uint8_t> out;
    put_u32(out, kDescriptorSignature);
    put_u32(out, e.crc32);
    if (large) {
        put_u64(out, e.compressed_size);
        put_u64(out, e.uncompressed_size);
    } else {
        put_u32(out, static_cast<std::uint32_t>(e.compressed_size));
        put_u32(out, static_cast<std::uint32_t>(e.uncompressed_size));
    }
    return out;
}

Result<std::vector<std::uint8_t>> central_header(const CentralFields& e, std::uint64_t limit) {
    std::vector<std::uint8_t> zip64;
    // A value reaching `limit` or 0xFFFFFFFF is written as 0xFFFFFFFF and appended to the ZIP64
    // data. The calls below run uncompressed, compressed, offset, the order the format requires,
    // and only overflowing values appear. Example: limit 1000, sizes 5000 and 800, offset 2000
    // give fields 0xFFFFFFFF, 800, 0xFFFFFFFF and 16 ZIP64 bytes holding 5000 then 2000.
    auto field32 = [&](std::uint64_t value) -> std::uint32_t {
        if (value < limit && value < kMax32) return static_cast<std::uint32_t>(value);
        put_u64(zip64, value);
        return kMax32;
    };
    const std::uint32_t uncompressed = field32(e.uncompressed_size);
    const std::uint32_t compressed = field32(e.compressed_size);
    const std::uint32_t offset = field32(e.local_header_offset);
    std::vector<std::uint8_t> extra;
    // The ZIP64 field exists only when some value overflowed, and it goes ahead of the entry's own
    // extra bytes.
    if (!zip64.empty()) {
        put_u16(extra, kZip64ExtraId);
        put_u16(extra, static_cast<std::uint16_t>(zip64.size()));
        put_bytes(extra, zip64);
    }
    put_bytes(extra, e.extra);
    // The extra and comment lengths are 16-bit fields, so longer ones cannot be recorded.
    if (extra.size() > 0xFFFF || e.comment.size() > 0xFFFF) return fail("invalid Zip archive: extra field too long");

    std::vector<std::uint8_t> out;
    out.reserve(46 + e.name.size() + extra.size() + e.comment.size());
    put_u32(out, kCentralSignature);
    put_u16(out, e.version_made_by);
    // 4.5 is the version that brings ZIP64, so a record using it needs at least 45.
    put_u16(out, zip64.empty() ? e.version_needed : std::max<std::uint16_t>(e.version_needed, 45));
    put_u16(out, e.flags);
    put_u16(out, e.method);
    put_u16(out, e.dos_time);
    put_u16(out, e.dos_date);
    put_u32(out, e.crc32);
    put_u32(out, compressed);
    put_u32(out, uncompressed);
    put_u16(out, static_cast<std::uint16_t>(e.name.size()));
    put_u16(out, static_cast<std::uint16_t>(extra.size()));
    put_u16(out, static_cast<std::uint16_t>(e.comment.size()));
    // Written as a single-disk archive.
    put_u16(out, 0);  // disk number start
    put_u16(out, e.internal_attributes);
    put_u32(out, e.external_attributes);
    put_u32(out, offset);
    put_name(out, e.name);
    put_bytes(out, extra);
    put_bytes(out, e.comment);
    return out;
}

std::vector<std::uint8_t> end_records(const EndFields& end, const Zip64Limits& limits, std::uint64_t position) {
    // Each count, offset or size goes to ZIP64 when it reaches the caller's limit or the classic
    // field's largest value; equality counts, since 0xFFFF and 0xFFFFFFFF are the markers.
    // Example: 70,000 entries set `many`, so both classic counts become 0xFFFF and the ZIP64
    // record carries 70,000.
    const bool many = end.entries >= limits.count || end.entries >= 0xFFFF;
    const bool far = end.directory_offset >= limits.size || end.directory_offset >= kMax32;
    const bool big = end.directory_size >= limits.size || end.directory_size >= kMax32;
    std::vector<std::uint8_t> out;
    if (many || far || big) {
        put_u32(out, kZip64EndSignature);
        // Length of the ZIP64 end record after this field: 56 bytes in all minus the 12 of
        // signature and length.
        put_u64(out, 44);
        put_u16(out, (3 << 8) | 63);
        put_u16(out, 45);
        put_u32(out, 0);
        put_u32(out, 0);
        put_u64(out, end.entries);
        put_u64(out, end.entries);
        put_u64(out, end.directory_size);
        put_u64(out, end.directory_offset);
        put_u32(out, kZip64LocatorSignature);
        put_u32(out, 0);
        // The locator points at the ZIP64 end record, written first at `position`, so `position`
        // must be where these records begin.
        put_u64(out, position);
        // Total number of disks.
        put_u32(out, 1);
    }
    const auto count16 = static_cast<std::uint16_t>(many ? 0xFFFF : end.entries);
    put_u32(out, kEndSignature);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, count16);
    put_u16(out, count16);
    put_u32(out, big ? kMax32 : static_cast<std::uint32_t>(end.directory_size));
    put_u32(out, far ? kMax32 : static_cast<std::uint32_t>(end.directory_offset));
    put_u16(out, static_cast<std::uint16_t>(end.comment.size()));
    put_bytes(out, end.comment);
    return out;
}

std::vector<std::uint8_t> strip_extra(std::span<const std::uint8_t> extra, std::span<const std::uint16_t> ids) {
    std::vector<std::uint8_t> out;
    ByteReader reader(extra);
    // Walks ID, length, body triples. A body running past the end stops the walk, and it is left
    // out of the result like any tail shorter than 4 bytes.
    while (reader.remaining() >= 4) {
        const std::uint16_t id = reader.u16();
        const std::uint16_t size = reader.u16();
        if (reader.remaining() < size) break;  // a damaged tail is dropped
        const auto body = reader.take(size);
        // Listed IDs are dropped with their bodies; every other sub-field is copied as it was, in
        // its order.
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        put_u16(out, id);
        put_u16(out, size);
        put_bytes(out, body);
    }
    return out;
}

}  // namespace korvan::zip
