// The RAR header walker on hostile bytes, through the listing. Every block's
// header CRC is made to match first (RAR 4 and RAR 5 framing), so mutations
// reach the header fields instead of stopping at the checksum.
#include <cstring>
#include <vector>

#include "fuzz_support.hpp"
#include "lib/rar/rar_archive.hpp"

namespace {

using Archive = std::vector<std::uint8_t>;

// Little-endian read of width bytes; bytes past the end count as zero, so a header cut short still
// yields a value.
std::uint64_t load(const Archive& a, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = v << 8 | (at + i < a.size() ? a[at + i] : 0);
    return v;
}

// Little-endian write; each caller stores inside a header it has already bounded, so every byte
// written is in range.
void store(Archive& a, std::size_t at, std::uint32_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) a[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t crc_of(const Archive& a, std::size_t from, std::size_t to) {
    return korvan::fuzz::crc32_of({a.data() + from, to - from});
}

// Walks RAR 4 blocks from after the 7-byte marker, fixing each header's 16-bit CRC, taken over
// bytes 2 to its end, then skipping the block's data; it stops at the first size or data length
// that would run past the archive.
void match_rar4(Archive& a) {
    std::size_t pos = 7;
    while (a.size() - pos >= 7) {
        const auto type = load(a, pos + 2, 1);
        const auto flags = load(a, pos + 3, 2);
        const auto size = load(a, pos + 5, 2);
        if (size < 7 || size > a.size() - pos) return;
        store(a, pos, crc_of(a, pos + 2, pos + size) & 0xFFFF, 2);
        std::uint64_t data = (type == 0x74 || type == 0x7A || (flags & 0x8000)) ? load(a, pos + 7, 4) : 0;
        if ((type == 0x74 || type == 0x7A) && (flags & 0x0100)) data |= load(a, pos + 32, 4) << 32;
        // Comparing with the bytes left, rather than adding to pos, keeps the sum from wrapping.
        if (data > a.size() - pos - size) return;
        pos += size + data;
    }
}

// A RAR 5 variable-length integer at `pos`, which moves past it; false when cut.
bool vint(const Archive& a, std::size_t& pos, std::size_t end, std::uint64_t& value) {
    value = 0;
    // Shifts are clamped at 63, so a long integer never shifts by 64, which would be undefined.
    for (unsigned shift = 0; shift < 70 && pos < end; shift += 7) {
        const std::uint8_t byte = a[pos++];
        value |= std::uint64_t(byte & 0x7F) << (shift < 64 ? shift : 63);
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

// Walks RAR 5 blocks after the 8-byte marker: a 4-byte CRC, then the vint header size; the CRC
// covers from the size field to the header's end, and flag 2 adds a data area to skip.
void match_rar5(Archive& a) {
    std::size_t pos = 8;
    while (a.size() - pos > 4) {
        std::size_t body = pos + 4;
        std::uint64_t size = 0;
        if (!vint(a, body, a.size(), size) || size == 0 || size > a.size() - body) return;
        const std::size_t end = body + size;
        store(a, pos, crc_of(a, pos + 4, end), 4);
        std::uint64_t type = 0, flags = 0, extra = 0, data = 0;
        if (!vint(a, body, end, type) || !vint(a, body, end, flags)) return;
        if ((flags & 1) && !vint(a, body, end, extra)) return;
        if ((flags & 2) && !vint(a, body, end, data)) return;
        if (data > a.size() - end) return;
        pos = end + data;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static korvan::fuzz::InputFile file;
    Archive archive(data, data + size);
    if (size >= 7 && std::memcmp(data, "Rar!\x1A\x07\x00", 7) == 0) match_rar4(archive);
    if (size >= 8 && std::memcmp(data, "Rar!\x1A\x07\x01\x00", 8) == 0) match_rar5(archive);
    (void)korvan::rar::list_rar(file.hold(archive));
    return 0;
}
