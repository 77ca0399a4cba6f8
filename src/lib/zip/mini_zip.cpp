/*
 * Builds the bytes of a one-entry ZIP archive around data that is already compressed: a local
 * header, the data, then a central directory record and an end record. Both headers take their
 * shared middle fields from one helper, so the local header and the central record agree on flag,
 * method, CRC-32, sizes and name length. build_raw_mini_zip joins head, data and tail into one
 * vector, while a caller that writes the data itself can emit the head and the tail around it.
 */
#include "lib/zip/mini_zip.hpp"

#include <algorithm>

#include "lib/zip/zip_reader.hpp"
#include "lib/zip/zip_records.hpp"

namespace korvan::zip {
namespace {

// Method, time, date, CRC-32, sizes and name length: shared by both headers.
void put_common(std::vector<std::uint8_t>& out, const MiniZipFields& f) {
    // Any name byte of 0x80 or above sets the UTF-8 flag; an all-ASCII name, or an empty one,
    // leaves every flag zero.
    const bool ascii = std::all_of(f.name.begin(), f.name.end(), [](char c) { return (c & 0x80) == 0; });
    put_u16(out, ascii ? 0 : kFlagUtf8);
    put_u16(out, f.method);
    put_u16(out, 0);  // time
    put_u16(out, 0);  // date
    put_u32(out, f.crc);
    // ZIP puts the compressed size before the uncompressed one, so data_size goes first and size
    // second.
    put_u32(out, f.data_size);
    put_u32(out, f.size);
    put_u16(out, static_cast<std::uint16_t>(f.name.size()));
    put_u16(out, 0);  // extra field length
}

}  // namespace

std::vector<std::uint8_t> mini_zip_head(const MiniZipFields& f) {
    std::vector<std::uint8_t> out;
    // The fixed part is 4 signature, 2 version and 24 common bytes, 30 in all.
    out.reserve(30 + f.name.size());
    put_u32(out, kLocalSignature);
    put_u16(out, f.version);
    put_common(out, f);
    out.insert(out.end(), f.name.begin(), f.name.end());
    return out;
}

std::vector<std::uint8_t> mini_zip_tail(const MiniZipFields& f) {
    std::vector<std::uint8_t> out;
    // 46 fixed bytes of central record plus the 22-byte end record, with the name once.
    out.reserve(68 + f.name.size());
    put_u32(out, kCentralSignature);
    put_u16(out, f.version);  // made by: host 0
    put_u16(out, f.version);
    put_common(out, f);
    put_u16(out, 0);  // comment length
    put_u16(out, 0);  // disk number start
    put_u16(out, 0);  // internal attributes
    put_u32(out, 0);  // external attributes
    // The image starts with its only local header, so that header is at offset 0.
    put_u32(out, 0);  // local header offset
    out.insert(out.end(), f.name.begin(), f.name.end());
    put_u32(out, kEndSignature);
    put_u16(out, 0);
    put_u16(out, 0);
    // One entry on this disk and one in total.
    put_u16(out, 1);
    put_u16(out, 1);
    // Central directory size and offset: for a 5-byte name and 100 bytes of data, 51 and 135,
    // since the directory follows the 35-byte local header and the data.
    put_u32(out, static_cast<std::uint32_t>(f.name.size() + 46));
    put_u32(out, static_cast<std::uint32_t>(30 + f.name.size() + f.data_size));
    put_u16(out, 0);
    return out;
}

std::vector<std::uint8_t> build_raw_mini_zip(std::string_view name, std::span<const std::uint8_t> data,
                                             std::uint32_t size, std::uint32_t crc, std::uint16_t method,
                                             std::uint16_t version) {
    const MiniZipFields f{name, size, crc, method, version, static_cast<std::uint32_t>(data.size())};
    std::vector<std::uint8_t> image;
    // The name appears in both headers, plus 30 + 68 fixed bytes: a 5-byte name with 100 bytes of
    // data gives 208.
    image.reserve(2 * name.size() + data.size() + 98);
    const auto head = mini_zip_head(f);
    const auto tail = mini_zip_tail(f);
    image.insert(image.end(), head.begin(), head.end());
    image.insert(image.end(), data.begin(), data.end());
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}

}  // namespace korvan::zip
