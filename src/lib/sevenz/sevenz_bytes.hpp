// A bounds-checked cursor over 7z header bytes. Every read that would pass the
// end fails instead, so a damaged or hostile header can only produce errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/sevenz/sevenz_try.hpp"

namespace korvan::sevenz {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool at_end() const { return pos_ == bytes_.size(); }

    Result<std::uint8_t> byte();
    Result<std::uint32_t> u32();
    Result<std::uint64_t> u64();
    // The format's variable-length NUMBER (1 to 9 bytes, length in the first byte's high bits).
    Result<std::uint64_t> number();
    // A NUMBER that must not exceed `limit`; `what` names it in the error.
    Result<std::uint64_t> count(std::uint64_t limit, std::string_view what);
    Result<std::span<const std::uint8_t>> take(std::uint64_t n);
    Result<void> skip(std::uint64_t n);
    // A vector of `n` bits, most significant bit of each byte first.
    Result<std::vector<bool>> bits(std::size_t n);
    // The "all defined" byte, then a bit vector unless it is set.
    Result<std::vector<bool>> defined_bits(std::size_t n);

private:
    Result<std::uint64_t> little_endian(std::size_t n);

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace korvan::sevenz
