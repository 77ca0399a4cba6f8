/*
 * Builds ZIP archives byte by byte. add compresses an entry's data with zlib, bzip2 or zstd, or
 * takes it as given, then appends its local header and bytes to the body at once and remembers
 * what it recorded. On each call, bytes writes the prefix and body, then a central directory built
 * from those records, then the end record. Recorded CRCs, sizes, counts and lengths default to the
 * true values but can be overridden to make damaged archives.
 */
#include "support/zip_builder.hpp"

#include <bzlib.h>
#include <libdeflate.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace korvan::test {

// Little-endian: 0x1234 goes out as 0x34 then 0x12.
void put_u16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// Low half first, so 0x04034b50 is written as 50 4b 03 04.
void put_u32(std::string& out, std::uint32_t v) {
    put_u16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put_u16(out, static_cast<std::uint16_t>(v >> 16));
}

std::uint32_t crc32_of(std::string_view data) {
    return static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
}

std::string unicode_path_extra(std::string_view raw_name, std::string_view utf8, std::uint8_t version) {
    std::string extra;
    put_u16(extra, 0x7075);
    // The data size counts the version byte and the four-byte name CRC ahead of the UTF-8 name.
    put_u16(extra, static_cast<std::uint16_t>(5 + utf8.size()));
    extra += static_cast<char>(version);
    put_u32(extra, crc32_of(raw_name));
    extra += utf8;
    return extra;
}

std::string raw_deflate(std::string_view data) {
    z_stream z{};
    // Negative window bits give raw deflate with no zlib header or trailer, as ZIP method 8 stores
    // it.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    // deflateBound leaves room for the whole output, so one Z_FINISH call finishes the stream.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string bzip2_compress(std::string_view data) {
    // Room for the data plus 1% and 600 bytes. If the output needs more, bzip2 returns an error
    // instead of BZ_OK and this throws.
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    unsigned length = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                 static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2");
    }
    out.resize(length);
    return out;
}

std::string zstd_compress(std::string_view data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(n)) throw std::runtime_error("zstd");
    out.resize(n);
    return out;
}

std::size_t ZipBuilder::add(const ZipEntrySpec& spec) {
    Written w;
    w.spec = spec;
    w.crc = spec.crc.value_or(crc32_of(spec.data));
    w.size = spec.size.value_or(static_cast<std::uint32_t>(spec.data.size()));
    std::string stored;
    switch (spec.method) {
        case 8: stored = raw_deflate(spec.data); break;
        case 12: stored = bzip2_compress(spec.data); break;
        case 93: stored = zstd_compress(spec.data); break;
        default: stored = spec.data; break;
    }
    // stored_bytes replaces the compressed data, but the CRC and size still come from data unless
    // they are given.
    if (spec.stored_bytes) stored = *spec.stored_bytes;
    w.compressed_size = spec.compressed_size.value_or(static_cast<std::uint32_t>(stored.size()));
    // The offset counts the prefix as it is now, so set_prefix must come before the first add.
    // With a 100-byte prefix, the first entry returns 100.
    w.offset = prefix_.size() + body_.size();
    std::string& b = body_;
    put_u32(b, 0x04034b50);
    put_u16(b, 20);
    put_u16(b, spec.flags);
    put_u16(b, spec.method);
    put_u16(b, spec.dos_time);
    put_u16(b, spec.dos_date);
    put_u32(b, w.crc);
    put_u32(b, w.compressed_size);
    put_u32(b, w.size);
    put_u16(b, static_cast<std::uint16_t>(spec.name.size()));
    put_u16(b, static_cast<std::uint16_t>(spec.local_extra.size()));
    b += spec.name;
    b += spec.local_extra;
    b += stored;
    entries_.push_back(w);
    return w.offset;
}

void ZipBuilder::add_central_copy(std::size_t entry, std::string name) {
    // at throws for an index past the entries added. The copy keeps the original's offset, so both
    // records name one local header.
    Written copy = entries_.at(entry);
    copy.spec.name = std::move(name);
    copies_.push_back(std::move(copy));
}

std::string ZipBuilder::bytes() const {
    std::string out = prefix_ + body_;
    const std::size_t directory_start = out.size();
    std::vector<Written> order = entries_;
    if (reverse_) std::reverse(order.begin(), order.end());
    order.insert(order.end(), copies_.begin(), copies_.end());
    for (const Written& w : order) {
        put_u32(out, 0x02014b50);
        put_u16(out, w.spec.version_made_by);
        put_u16(out, 20);
        put_u16(out, w.spec.flags);
        put_u16(out, w.spec.method);
        put_u16(out, w.spec.dos_time);
        put_u16(out, w.spec.dos_date);
        put_u32(out, w.crc);
        put_u32(out, w.compressed_size);
        put_u32(out, w.size);
        put_u16(out, static_cast<std::uint16_t>(w.spec.name.size()));
        put_u16(out, static_cast<std::uint16_t>(w.spec.central_extra.size()));
        put_u16(out, 0);
        put_u16(out, 0);
        put_u16(out, 0);
        put_u32(out, w.spec.external_attributes);
        // Offsets in the directory and end record leave the prefix out: with a 100-byte prefix,
        // the first entry (returned as 100 by add) is recorded at 0.
        put_u32(out, static_cast<std::uint32_t>(w.offset - prefix_.size()));
        out += w.spec.name;
        out += w.spec.central_extra;
    }
    const std::size_t directory_size = out.size() - directory_start;
    // The default count includes the copies, so two entries and one copy record 3 in both count
    // fields.
    const auto count = end_.count.value_or(static_cast<std::uint16_t>(order.size()));
    put_u32(out, 0x06054b50);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, count);
    put_u16(out, count);
    put_u32(out, end_.directory_size.value_or(static_cast<std::uint32_t>(directory_size)));
    put_u32(out, static_cast<std::uint32_t>(directory_start - prefix_.size()));
    put_u16(out, end_.comment_length.value_or(static_cast<std::uint16_t>(end_.comment.size())));
    out += end_.comment;
    return out;
}

std::filesystem::path write_zip(const TempDir& dir, const ZipBuilder& builder, const char* name) {
    write_file(dir / name, builder.bytes());
    return dir / name;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace korvan::test
