/*
 * Turns entry-name bytes into NFC UTF-8. Valid UTF-8 is only normalized. Any other name is decoded
 * strictly through ICU with a charset chosen from its bytes, and lossy_utf8 is the fallback when
 * every decode fails.
 */
#include "lib/names.hpp"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "lib/engine.hpp"
#include "lib/utf8.hpp"

namespace korvan {
namespace {

// Lets to_nfc skip ICU, as ASCII text is already in NFC.
bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Inclusive bounds: has_byte(s, 0x80, 0x9F) is true when any byte lies in 128..159.
bool has_byte(std::string_view s, unsigned lo, unsigned hi) {
    return std::any_of(s.begin(), s.end(), [&](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= lo && b <= hi;
    });
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// The stop callback makes any invalid or unmapped sequence fail the whole name, so no substitute
// character is produced; an unknown charset gives nothing too.
std::optional<std::string> convert_strict(std::string_view bytes, const char* charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset, &status));
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // One UTF-16 unit more than the input has bytes; output that does not fit shows up in status
    // and is refused below.
    icu::UnicodeString text(static_cast<int32_t>(bytes.size()) + 1, 0, 0);
    UChar* buffer = text.getBuffer(static_cast<int32_t>(bytes.size()) + 1);
    const int32_t length = ucnv_toUChars(converter.get(), buffer, static_cast<int32_t>(bytes.size()) + 1,
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // On failure the string is left empty rather than holding partly written units.
    text.releaseBuffer(U_SUCCESS(status) ? length : 0);
    // The not-terminated warning means the output filled the whole buffer, and it is refused like
    // an error.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Bytes that the WHATWG decoders reject but ICU's tables map to something.
bool whatwg_rejects(std::string_view bytes, std::string_view charset) {
    if (charset == "Shift_JIS") {
        // 0xA0 and 0xFD-0xFF are errors where a character starts; ICU maps them.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0xA0 || b >= 0xFD) return true;
            // A lead byte skips its trail byte, so only bytes where a character starts are tested:
            // in "\x81\xFD" the 0xFD is skipped.
            const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
            if (lead) ++i;
        }
        return false;
    }
    // Every charset but Shift_JIS refuses any 0xFF byte.
    return has_byte(bytes, 0xFF, 0xFF);
}

}  // namespace

// Never fails: the input comes back unchanged if ICU has no normalizer, if the input is already
// NFC, or if normalizing fails.
std::string to_nfc(std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
    // ICU calls return at once on a failed status, so a failure left by isNormalized would stop
    // normalize.
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

// A leading byte order mark decides the encoding over charset, and the mark itself is dropped from
// the result.
std::optional<std::string> decode_legacy(std::string_view bytes, const char* charset) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        const auto rest = bytes.substr(3);
        return is_valid_utf8(rest) ? std::optional<std::string>(rest) : std::nullopt;
    }
    if (bytes.starts_with("\xFF\xFE")) return convert_strict(bytes.substr(2), "UTF-16LE");
    if (bytes.starts_with("\xFE\xFF")) return convert_strict(bytes.substr(2), "UTF-16BE");
    if (whatwg_rejects(bytes, charset)) return std::nullopt;
    return convert_strict(bytes, charset);
}

std::string decode_filename(std::span<const std::uint8_t> bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (is_valid_utf8(raw)) return to_nfc(raw);
    std::optional<std::string> text;
    // Any byte in 0x80..0x9F picks Shift_JIS; otherwise windows-949 is tried, then gb18030.
    if (!has_byte(raw, 0x80, 0x9F)) {
        // windows-949 is EUC-KR with the Unified Hangul Code extension; gb18030 covers GBK.
        text = decode_legacy(raw, "windows-949");
        if (!text) text = decode_legacy(raw, "gb18030");
    } else {
        text = decode_legacy(raw, "Shift_JIS");
    }
    // A name is always returned, even when no decode worked.
    return to_nfc(text ? *text : lossy_utf8(raw));
}

}  // namespace korvan
