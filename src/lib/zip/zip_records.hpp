// The byte layout of the records the ZIP writer emits: local headers, data
// descriptors, central-directory headers and the end records (with ZIP64).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/zip/zip_signatures.hpp"

namespace korvan::zip {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v);
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v);

// One entry as the central directory will record it.
struct CentralFields {
    std::string name;  // bytes as stored
    std::uint16_t version_made_by = 0;
    std::uint16_t version_needed = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;  // as stored: 99 for AES
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint16_t internal_attributes = 0;
    std::uint32_t external_attributes = 0;
    std::uint64_t local_header_offset = 0;
    std::vector<std::uint8_t> extra;  // without a ZIP64 field: that is written as needed
    std::vector<std::uint8_t> comment;
};

// A local header. `large` puts 0xFFFFFFFF in the size fields and a ZIP64
// field (uncompressed, then compressed size) in front of `extra`.
std::vector<std::uint8_t> local_header(const CentralFields& e, bool large, std::span<const std::uint8_t> extra);
// The CRC-32 and size fields of a local header (its bytes 14 to 25).
std::vector<std::uint8_t> local_sizes(const CentralFields& e, bool large);
// A data descriptor with its signature; 8-byte sizes when `large`.
std::vector<std::uint8_t> data_descriptor(const CentralFields& e, bool large);
// A central-directory header; values reaching `limit` move into a ZIP64 field.
Result<std::vector<std::uint8_t>> central_header(const CentralFields& e, std::uint64_t limit);

struct EndFields {
    std::uint64_t entries = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t directory_offset = 0;
    std::span<const std::uint8_t> comment;  // the archive's, at most 65,535 bytes
};
struct Zip64Limits;
// The end record, preceded by the ZIP64 end record and locator when a value
// reaches its limit. `position` is where these records start.
std::vector<std::uint8_t> end_records(const EndFields& end, const Zip64Limits& limits, std::uint64_t position);

// An extra field without the sub-fields whose IDs are listed.
std::vector<std::uint8_t> strip_extra(std::span<const std::uint8_t> extra, std::span<const std::uint16_t> ids);

}  // namespace korvan::zip
