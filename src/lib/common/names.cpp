#include "lib/common/names.hpp"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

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
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset, &status));
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString text(static_cast<int32_t>(bytes.size()) + 1, 0, 0);
    UChar* buffer = text.getBuffer(static_cast<int32_t>(bytes.size()) + 1);
    const int32_t length = ucnv_toUChars(converter.get(), buffer, static_cast<int32_t>(bytes.size()) + 1,
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    text.releaseBuffer(U_SUCCESS(status) ? length : 0);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool is_sjis_lead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// ICU's windows-949 maps the user-defined rows C9 and FE and the byte 0xFF;
// the WHATWG EUC-KR decoder rejects them.
bool euc_kr_rejects(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b == 0x80 || b == 0xFF || b == 0xC9 || b == 0xFE) return true;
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
    if (has_byte(bytes, 0xFF, 0xFF)) return std::nullopt;
    auto text = convert_strict(bytes, "gb18030");
    if (!text) return text;
    constexpr std::string_view kIcuA3A0 = "\xEE\x97\xA5";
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
    const auto flush_run = [&](std::size_t from, std::size_t to) {
        if (from == to) return true;
        auto part = convert_strict(bytes.substr(from, to - from), "Shift_JIS");
        if (part) out += *part;
        return part.has_value();
    };
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (is_sjis_lead(b)) {
            ++i;
            continue;
        }
        if (b == 0xA0 || b >= 0xFD) return std::nullopt;
        if (b != 0x80 && b != 0x1A && b != 0x1C && b != 0x7F) continue;
        if (!flush_run(run, i)) return std::nullopt;
        out += b == 0x80 ? std::string_view("\xC2\x80") : bytes.substr(i, 1);
        run = i + 1;
    }
    if (!flush_run(run, bytes.size())) return std::nullopt;
    return out;
}

}  // namespace

std::string to_nfc(std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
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
        return is_valid_utf8(rest) ? std::optional<std::string>(rest) : std::nullopt;
    }
    if (bytes.starts_with("\xFF\xFE")) return convert_strict(bytes.substr(2), "UTF-16LE");
    if (bytes.starts_with("\xFE\xFF")) return convert_strict(bytes.substr(2), "UTF-16BE");
    switch (charset) {
        case LegacyCharset::EucKr: return decode_euc_kr(bytes);
        case LegacyCharset::Gbk: return decode_gbk(bytes);
        case LegacyCharset::ShiftJis: return decode_shift_jis(bytes);
    }
    return std::nullopt;
}

std::string decode_filename(std::span<const std::uint8_t> bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (is_valid_utf8(raw)) return to_nfc(raw);
    std::optional<std::string> text;
    if (!has_byte(raw, 0x80, 0x9F)) {
        text = decode_legacy(raw, LegacyCharset::EucKr);
        if (!text) text = decode_legacy(raw, LegacyCharset::Gbk);
    } else {
        text = decode_legacy(raw, LegacyCharset::ShiftJis);
    }
    return to_nfc(text ? *text : lossy_utf8(raw));
}

}  // namespace korvan
