/*
 * Turns stored name bytes into NFC UTF-8 text. decode_filename keeps valid UTF-8, otherwise
 * chooses legacy decoders by whether any byte 0x80-0x9F appears, and falls back to code page 437,
 * which cannot fail. Each legacy decoder runs an ICU converter that stops at the first bad
 * sequence, and patches the places where ICU's tables differ from the WHATWG decoders, either by
 * rejecting bytes before ICU sees them or by handling them outside ICU. decode_legacy checks for a
 * byte-order mark before it uses the charset.
 */
#include "lib/common/names.hpp"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

// An empty string counts as ASCII.
bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The range is inclusive, so lo == hi tests for one byte value.
bool has_byte(std::string_view s, unsigned lo, unsigned hi) {
    return std::any_of(s.begin(), s.end(), [&](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= lo && b <= hi;
    });
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

std::optional<std::string> convert_strict(std::string_view bytes, const char* charset) {
    UErrorCode status = U_ZERO_ERROR;
    // Any failure to open or set up the converter gives no result rather than an error.
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset, &status));
    if (U_FAILURE(status)) return std::nullopt;
    // The stop callback makes an illegal or unmapped sequence an error instead of inserting a
    // substitute character.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Holds room for one UTF-16 unit per input byte plus one.
    icu::UnicodeString text(static_cast<int32_t>(bytes.size()) + 1, 0, 0);
    UChar* buffer = text.getBuffer(static_cast<int32_t>(bytes.size()) + 1);
    const int32_t length = ucnv_toUChars(converter.get(), buffer, static_cast<int32_t>(bytes.size()) + 1,
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    text.releaseBuffer(U_SUCCESS(status) ? length : 0);
    // Output that fills the whole buffer leaves no terminator, and ICU reports that as a warning,
    // which is refused too.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Bytes that start a two-byte Shift_JIS character.
bool is_sjis_lead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// ICU's windows-949 maps the user-defined rows C9 and FE and the byte 0xFF;
// the WHATWG EUC-KR decoder rejects them.
bool euc_kr_rejects(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b == 0x80 || b == 0xFF || b == 0xC9 || b == 0xFE) return true;
        // After a lead byte above 0x80 the next byte is skipped as its trail, so a trail byte is
        // never tested. With B0 FE, B0 leads and FE is skipped; with C9 A1, C9 is refused as a
        // lead.
        if (b > 0x80) ++i;
    }
    return false;
}

// windows-949 is EUC-KR with the Unified Hangul Code extension.
std::optional<std::string> decode_euc_kr(std::string_view bytes) {
    if (euc_kr_rejects(bytes)) return std::nullopt;
    return convert_strict(bytes, "windows-949");
}

// gb18030 covers GBK. ICU reads A3 A0 as U+E5E5 (private use); the WHATWG index gives U+3000.
// Nothing else decodes to U+E5E5, so the replacement is exact.
std::optional<std::string> decode_gbk(std::string_view bytes) {
    // Refused anywhere, trail positions included.
    if (has_byte(bytes, 0xFF, 0xFF)) return std::nullopt;
    auto text = convert_strict(bytes, "gb18030");
    if (!text) return text;
    constexpr std::string_view kIcuA3A0 = "\xEE\x97\xA5";
    // The UTF-8 lead byte 0xEE never appears inside another character, so each match is one whole
    // character. The replacement has the same length, so the search can restart at `at`.
    for (auto at = text->find(kIcuA3A0); at != std::string::npos; at = text->find(kIcuA3A0, at)) {
        text->replace(at, kIcuA3A0.size(), "\xE3\x80\x80");
    }
    return text;
}

// ICU's Shift_JIS swaps the controls 0x1A, 0x1C and 0x7F and rejects a lone
// 0x80, where WHATWG keeps ASCII as it is and reads 0x80 as U+0080; ICU also
// maps 0xA0 and 0xFD-0xFF, which WHATWG rejects. Those single bytes are
// handled here and the runs between them go to ICU.
std::optional<std::string> decode_shift_jis(std::string_view bytes) {
    std::string out;
    // Decodes the bytes [from, to) with ICU and appends them; an empty run succeeds, as when two
    // special bytes are adjacent.
    const auto flush_run = [&](std::size_t from, std::size_t to) {
        if (from == to) return true;
        auto part = convert_strict(bytes.substr(from, to - from), "Shift_JIS");
        if (part) out += *part;
        return part.has_value();
    };
    // Start of the ICU run not yet flushed. For 41 1A 42: the run [0, 1) goes to ICU, 1A is
    // copied, the run restarts at 2, and [2, 3) is flushed at the end.
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (is_sjis_lead(b)) {
            // The trail byte is skipped, so a trail of 0x80 or 0xFD is never taken for a single
            // byte.
            ++i;
            continue;
        }
        if (b == 0xA0 || b >= 0xFD) return std::nullopt;
        if (b != 0x80 && b != 0x1A && b != 0x1C && b != 0x7F) continue;
        if (!flush_run(run, i)) return std::nullopt;
        // 0x80 becomes the two bytes C2 80; the three controls are copied unchanged.
        out += b == 0x80 ? std::string_view("\xC2\x80") : bytes.substr(i, 1);
        run = i + 1;
    }
    if (!flush_run(run, bytes.size())) return std::nullopt;
    return out;
}

// IBM code page 437, the ZIP format's own for names without the UTF-8 flag:
// every byte is a character of its own, so no two names read alike.
std::string cp437_text(std::string_view bytes) {
    static constexpr char16_t kHigh[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
        0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
        0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    };
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) {
            out += c;
            continue;
        }
        const char16_t u = kHigh[b - 0x80];
        // Values below 0x800 need two UTF-8 bytes and the rest need three. A char16_t never
        // exceeds 0xFFFF, so the three bytes per input byte reserved above are enough. For
        // example, 0x123 gives C4 A3, and 0x1234 gives E1 88 B4.
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        // The low six bits form the last byte in both cases.
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

}  // namespace

std::string to_nfc(std::string_view text) {
    // ASCII is already NFC, so ICU is skipped.
    if (is_ascii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // If ICU cannot be loaded or cannot normalise, the text is returned unchanged.
    if (U_FAILURE(status)) return std::string(text);
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
    // ICU calls do nothing when handed a failed status, so a failure in the check is cleared
    // before normalising.
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::optional<std::string> decode_legacy(std::string_view bytes, LegacyCharset charset) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        const auto rest = bytes.substr(3);
        // A UTF-8 mark gives the rest unchanged when it is valid, and nothing otherwise.
        return is_valid_utf8(rest) ? std::optional<std::string>(rest) : std::nullopt;
    }
    // A UTF-16 mark overrides `charset`.
    if (bytes.starts_with("\xFF\xFE")) return convert_strict(bytes.substr(2), "UTF-16LE");
    if (bytes.starts_with("\xFE\xFF")) return convert_strict(bytes.substr(2), "UTF-16BE");
    switch (charset) {
        case LegacyCharset::EucKr: return decode_euc_kr(bytes);
        case LegacyCharset::Gbk: return decode_gbk(bytes);
        case LegacyCharset::ShiftJis: return decode_shift_jis(bytes);
    }
    // Reached only with a value outside the enum.
    return std::nullopt;
}

std::string decode_filename(std::span<const std::uint8_t> bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (is_valid_utf8(raw)) return to_nfc(raw);
    std::optional<std::string> text;
    // With no byte 0x80-0x9F, for example B0 A1, EUC-KR is tried and then GBK. With one, for
    // example 82 A0, only Shift_JIS is tried.
    if (!has_byte(raw, 0x80, 0x9F)) {
        text = decode_legacy(raw, LegacyCharset::EucKr);
        if (!text) text = decode_legacy(raw, LegacyCharset::Gbk);
    } else {
        text = decode_legacy(raw, LegacyCharset::ShiftJis);
    }
    // NFC is applied to the legacy result and to the code page 437 result alike.
    return to_nfc(text ? *text : cp437_text(raw));
}

}  // namespace korvan
