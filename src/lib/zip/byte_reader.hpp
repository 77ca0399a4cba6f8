// Little-endian reads from a bounded span. Callers check `remaining()` first;
// a read past the end is a programmer error and yields zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace korvan::zip {

inline std::uint16_t load_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t load_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t load_u64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(load_u32(p)) | (static_cast<std::uint64_t>(load_u32(p + 4)) << 32);
}

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - pos_; }
    void skip(std::size_t n) { pos_ += n < remaining() ? n : remaining(); }
    std::uint8_t u8() { return remaining() >= 1 ? bytes_[pos_++] : 0; }
    std::uint16_t u16() { return next<std::uint16_t>(2, load_u16); }
    std::uint32_t u32() { return next<std::uint32_t>(4, load_u32); }
    std::uint64_t u64() { return next<std::uint64_t>(8, load_u64); }
    // What is left, without consuming it.
    std::span<const std::uint8_t> rest() const { return bytes_.subspan(pos_); }
    // The next n bytes (fewer if fewer remain).
    std::span<const std::uint8_t> take(std::size_t n) {
        const std::size_t k = n < remaining() ? n : remaining();
        auto out = bytes_.subspan(pos_, k);
        pos_ += k;
        return out;
    }

private:
    template <class T, class Load>
    T next(std::size_t n, Load load) {
        if (remaining() < n) {
            pos_ = bytes_.size();
            return 0;
        }
        const T value = load(bytes_.data() + pos_);
        pos_ += n;
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace korvan::zip
