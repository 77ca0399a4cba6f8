/*
 * Turns RAR file-name bytes into code points and the library's wide-character names into NFC
 * UTF-8. utf8_code_points lets lossy_utf8 repair the bytes first and then decodes the well-formed
 * result. decode_rar4_unicode expands RAR 4's packed UTF-16 using the stored ASCII name for runs,
 * then joins surrogate pairs. wide_name_to_nfc encodes each wide character as UTF-8 by hand before
 * normalizing. The functions share no state.
 */
#include "lib/rar/rar_names.hpp"

#include "lib/common/names.hpp"
#include "lib/common/utf8.hpp"

namespace korvan::rar {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Excludes the surrogates 0xD800 to 0xDFFF and anything above 0x10FFFF: 0xD801 gives false,
// 0x10FFFF gives true.
bool is_scalar(std::uint32_t value) { return value < 0xD800 || (value > 0xDFFF && value <= 0x10FFFF); }

}  // namespace

std::u32string utf8_code_points(std::span<const std::uint8_t> bytes) {
    const std::string valid = lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::u32string out;
    for (std::size_t i = 0; i < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        // The length comes from the lead byte alone, since `valid` is lossy_utf8's output. For
        // example, lead 0xE4 gives 3, and 0x3F >> 2 = 0x0F keeps its low four bits.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1 ? lead : lead & (0x3F >> (length - 1));
        // The `i + k` bound stops at the string's end instead of reading past it.
        for (std::size_t k = 1; k < length && i + k < valid.size(); ++k) {
            value = (value << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

std::u32string decode_rar4_unicode(std::span<const std::uint8_t> ascii, std::span<const std::uint8_t> encoded) {
    // Names are at most a few thousand units; the bound keeps hostile runs finite.
    constexpr std::size_t kMaxUnits = 4096;
    std::u16string units;
    std::size_t pos = 0;
    // Past the end this yields 0, so a truncated stream produces zero bytes rather than an
    // out-of-range read.
    const auto next = [&]() -> unsigned { return pos < encoded.size() ? encoded[pos++] : 0; };
    // This first byte is the high byte shared by opcode 1 and by corrected runs.
    const unsigned high = next();
    unsigned flags = 0;
    int flag_bits = 0;
    while (pos < encoded.size() && units.size() < kMaxUnits) {
        // Each flag byte holds four 2-bit opcodes, read from the top. 0 is one byte as a unit, 1
        // is a byte under `high`, 2 is two bytes low first, and 3 is a run taken from `ascii`.
        if (flag_bits == 0) {
            flags = next();
            flag_bits = 8;
        }
        switch (flags >> 6) {
            case 0: units.push_back(static_cast<char16_t>(next())); break;
            case 1: units.push_back(static_cast<char16_t>(next() | (high << 8))); break;
            case 2: {
                const unsigned low = next();
                units.push_back(static_cast<char16_t>(low | (next() << 8)));
                break;
            }
            default: {
                // A run copies (length & 0x7F) + 2 units, so 0x05 copies 7. Bit 0x80 means a
                // correction byte follows; it is added to each ASCII byte modulo 256 and the
                // result is put under `high`.
                unsigned length = next();
                const bool corrected = length & 0x80;
                const unsigned correction = corrected ? next() : 0;
                for (length = (length & 0x7F) + 2; length > 0 && units.size() < kMaxUnits; --length) {
                    const std::size_t at = units.size();
                    // The unit's own index picks the ASCII byte, so a run copies `ascii` at the
                    // same positions. Past its end it copies 0.
                    const unsigned base = at < ascii.size() ? ascii[at] : 0;
                    units.push_back(corrected ? static_cast<char16_t>(((base + correction) & 0xFF) | (high << 8))
                                              : static_cast<char16_t>(base));
                }
            }
        }
        // Moves the next opcode into the top two bits.
        flags = (flags << 2) & 0xFF;
        flag_bits -= 2;
    }
    std::u32string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        // Joins a high surrogate and the low one after it. D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            out.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

std::string wide_name_to_nfc(std::wstring_view wide) {
    std::string utf8;
    for (const wchar_t c : wide) {
        if (c == 0) break;
        const auto raw = static_cast<std::uint32_t>(c);
        // Non-scalar values become U+FFFD, so only valid UTF-8 reaches to_nfc.
        const std::uint32_t value = is_scalar(raw) ? raw : kReplacement;
        if (value < 0x80) {
            utf8.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            // Two bytes for values below 0x800: U+00E9 gives 0xC3 0xA9.
            utf8.push_back(static_cast<char>(0xC0 | (value >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            utf8.push_back(static_cast<char>(0xE0 | (value >> 12)));
            utf8.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            utf8.push_back(static_cast<char>(0xF0 | (value >> 18)));
            utf8.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    return to_nfc(utf8);
}

}  // namespace korvan::rar
