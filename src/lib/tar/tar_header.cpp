/*
 * Reads the fields of a 512-byte tar header at fixed offsets. parse_number turns octal text or GNU
 * base-256 into a 64-bit value. checksum_matches recomputes the header sum, and read_header_fields
 * gathers the type, size, GNU real size and name, joining the ustar prefix.
 */
#include "lib/tar/tar_header.hpp"

#include <algorithm>
#include <cstring>

namespace korvan::tar {
namespace {

// Offsets of the fields used here (ustar and old GNU layouts).
constexpr std::size_t kNameAt = 0, kNameLen = 100;
constexpr std::size_t kSizeAt = 124, kSizeLen = 12;
constexpr std::size_t kChecksumAt = 148, kChecksumLen = 8;
constexpr std::size_t kTypeAt = 156;
constexpr std::size_t kMagicAt = 257;
constexpr std::size_t kPrefixAt = 345, kPrefixLen = 155;
// The GNU real size lies inside the ustar prefix range, which is why the prefix is joined only for
// headers without the GNU magic.
constexpr std::size_t kGnuRealSizeAt = 483, kGnuRealSizeLen = 12;

std::span<const std::uint8_t> field(const HeaderBlock& block, std::size_t at, std::size_t len) {
    return std::span<const std::uint8_t>(block).subspan(at, len);
}

// Stops at the first NUL; a field with none is taken whole, as with a 100-byte name.
std::string text_field(const HeaderBlock& block, std::size_t at, std::size_t len) {
    const auto bytes = field(block, at, len);
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

bool has_magic(const HeaderBlock& block, const char* magic, std::size_t len) {
    return std::memcmp(block.data() + kMagicAt, magic, len) == 0;
}

std::optional<std::uint64_t> parse_base256(std::span<const std::uint8_t> bytes) {
    // Bit 0x80 marks base-256 and bit 0x40 the sign; the remaining six bits begin the value.
    if (bytes[0] & 0x40) return std::nullopt;  // negative
    std::uint64_t value = bytes[0] & 0x3F;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        // Refuses any shift that would push bits past 64.
        if (value > (UINT64_MAX >> 8)) return std::nullopt;
        value = (value << 8) | bytes[i];
    }
    return value;
}

}  // namespace

std::optional<std::uint64_t> parse_number(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    if (bytes[0] & 0x80) return parse_base256(bytes);
    const auto blank = [](std::uint8_t c) { return c == ' ' || c == 0; };
    // Example: "00000001750 " parses to 1000; an all-blank field gives 0, and "12 3" fails because
    // a digit follows a blank.
    std::size_t i = 0;
    while (i < bytes.size() && blank(bytes[i])) ++i;
    std::uint64_t value = 0;
    for (; i < bytes.size() && !blank(bytes[i]); ++i) {
        // Checks before multiplying, so a value beyond 64 bits fails instead of wrapping.
        if (bytes[i] < '0' || bytes[i] > '7' || value > (UINT64_MAX >> 3)) return std::nullopt;
        value = value * 8 + (bytes[i] - '0');
    }
    for (; i < bytes.size(); ++i) {
        if (!blank(bytes[i])) return std::nullopt;
    }
    return value;
}

bool checksum_matches(const HeaderBlock& block) {
    const auto stored = parse_number(field(block, kChecksumAt, kChecksumLen));
    if (!stored) return false;
    // The checksum field counts as eight spaces; either sum is accepted, with the bytes taken as
    // unsigned or as signed.
    std::int64_t unsigned_sum = 0, signed_sum = 0;
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        const bool in_field = i >= kChecksumAt && i < kChecksumAt + kChecksumLen;
        unsigned_sum += in_field ? ' ' : block[i];
        signed_sum += in_field ? ' ' : static_cast<std::int8_t>(block[i]);
    }
    return static_cast<std::int64_t>(*stored) == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum;
}

HeaderFields read_header_fields(const HeaderBlock& block) {
    HeaderFields out;
    out.type_flag = static_cast<char>(block[kTypeAt]);
    out.size = parse_number(field(block, kSizeAt, kSizeLen));
    // The GNU magic spans eight bytes, taking in the version field; the POSIX one checked below
    // spans six.
    out.gnu = has_magic(block, "ustar  \0", 8);
    if (out.gnu) out.gnu_real_size = parse_number(field(block, kGnuRealSizeAt, kGnuRealSizeLen));
    out.name = text_field(block, kNameAt, kNameLen);
    if (!out.gnu && has_magic(block, "ustar\0", 6)) {
        const std::string prefix = text_field(block, kPrefixAt, kPrefixLen);
        if (!prefix.empty()) out.name = prefix + "/" + out.name;
    }
    return out;
}

}  // namespace korvan::tar
