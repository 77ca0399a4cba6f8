// Fields of one raw 512-byte tar header block, read the way the format
// defines them (octal text or the GNU base-256 form).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace korvan::tar {

inline constexpr std::size_t kBlockSize = 512;
using HeaderBlock = std::array<std::uint8_t, kBlockSize>;

// Whether the stored checksum matches the block (unsigned or signed sum).
bool checksum_matches(const HeaderBlock& block);

// A numeric field: octal digits between optional blanks and NULs, or
// base-256 when the first byte has its top bit set. Absent when the field
// holds anything else or a value beyond 64 bits.
std::optional<std::uint64_t> parse_number(std::span<const std::uint8_t> field);

struct HeaderFields {
    char type_flag = '0';
    bool gnu = false;                            // the GNU magic "ustar  \0"
    std::optional<std::uint64_t> size;           // the header's own size field
    std::optional<std::uint64_t> gnu_real_size;  // GNU headers only; a sparse entry's real size
    std::string name;                            // ustar prefix joined in front
};

HeaderFields read_header_fields(const HeaderBlock& block);

}  // namespace korvan::tar
