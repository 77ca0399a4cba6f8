/*
 * Implements ByteReader's reads over the header span. The fixed-size reads check remaining()
 * before touching bytes_, so on failure they return "header ends early" and leave pos_ unchanged.
 */
#include "lib/sevenz/sevenz_bytes.hpp"

#include <string>

namespace korvan::sevenz {

namespace {

std::unexpected<Error> truncated() { return fail("header ends early"); }

}  // namespace

Result<std::uint8_t> ByteReader::byte() {
    if (remaining() < 1) return truncated();
    return bytes_[pos_++];
}

Result<std::uint64_t> ByteReader::little_endian(std::size_t n) {
    if (remaining() < n) return truncated();
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t(bytes_[pos_ + i]) << (8 * i);
    pos_ += n;
    return value;
}

Result<std::uint32_t> ByteReader::u32() {
    SEVENZ_TRY(value, little_endian(4));
    return static_cast<std::uint32_t>(value);
}

Result<std::uint64_t> ByteReader::u64() { return little_endian(8); }

// Each set high bit of the first byte, from 0x80 down, adds one little-endian byte. The first
// unset bit's lower bits supply the top part. First byte 0x85 followed by 0x34 gives 0x34 | (0x05
// << 8) = 0x534. A first byte below 0x80 is the value itself. A first byte of 0xFF is followed by
// a full 8-byte value.
Result<std::uint64_t> ByteReader::number() {
    auto first = byte();
    if (!first) return fail(std::move(first.error()));
    std::uint64_t value = 0;
    std::uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
        if ((*first & mask) == 0) {
            const std::uint64_t high = *first & (mask - 1u);
            return value | (high << (8 * i));
        }
        auto next = byte();
        if (!next) return fail(std::move(next.error()));
        value |= std::uint64_t(*next) << (8 * i);
        mask >>= 1;
    }
    return value;
}

Result<std::uint64_t> ByteReader::count(std::uint64_t limit, std::string_view what) {
    auto value = number();
    // A read error passes through unchanged; only a readable value is compared with the limit.
    if (!value) return value;
    if (*value > limit) {
        return fail(std::string(what) + " " + std::to_string(*value) + " exceeds the limit " + std::to_string(limit));
    }
    return value;
}

Result<std::span<const std::uint8_t>> ByteReader::take(std::uint64_t n) {
    if (n > remaining()) return truncated();
    auto part = bytes_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return part;
}

Result<void> ByteReader::skip(std::uint64_t n) {
    if (n > remaining()) return truncated();
    pos_ += static_cast<std::size_t>(n);
    return {};
}

Result<std::vector<bool>> ByteReader::bits(std::size_t n) {
    // n bits take (n+7)/8 bytes. With n = 10, two bytes are used: bit 0 is 0x80 of the first byte
    // and bit 9 is 0x40 of the second.
    if ((n + 7) / 8 > remaining()) return truncated();
    std::vector<bool> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = (bytes_[pos_ + i / 8] & (0x80 >> (i % 8))) != 0;
    pos_ += (n + 7) / 8;
    return out;
}

Result<std::vector<bool>> ByteReader::defined_bits(std::size_t n) {
    auto all = byte();
    if (!all) return fail(std::move(all.error()));
    // A nonzero "all defined" byte means no bit vector follows, so nothing more is consumed.
    if (*all != 0) return std::vector<bool>(n, true);
    return bits(n);
}

}  // namespace korvan::sevenz
