/*
 * Lets a toolkit that draws only 16-bit characters show the texts' emoji, by giving each known
 * astral symbol a private-use BMP code point and rewriting UTF-8 text to use it. `display_text`
 * scans the text, decodes four-byte sequences, looks each up in the sorted astral table and
 * re-encodes the result as UTF-8. `astral_glyphs`, `symbol_ranges` and `source_code_point` give
 * the font code the same table and range list, so what is baked matches what `display_text`
 * writes.
 */
#include "gui/platform/glyphs.hpp"

#include <algorithm>
#include <array>

namespace korvan {
namespace {

// Start of the BMP private-use area; the table's drawn_as values count up from here, one per
// entry, so its eleventh entry is drawn as 0xE00A.
constexpr ImWchar kPrivateUseBase = 0xE000;

// Sorted by code point; drawn_as follows the order.
constexpr std::array<AstralGlyph, 11> kAstral{{
    {U'💾', kPrivateUseBase + 0},  {U'📁', kPrivateUseBase + 1},  {U'📂', kPrivateUseBase + 2},
    {U'📄', kPrivateUseBase + 3},  {U'📊', kPrivateUseBase + 4},  {U'📋', kPrivateUseBase + 5},
    {U'📌', kPrivateUseBase + 6},  {U'📦', kPrivateUseBase + 7},  {U'🔍', kPrivateUseBase + 8},
    {U'🗑', kPrivateUseBase + 9},  {U'🚪', kPrivateUseBase + 10},
}};

constexpr char32_t kReplacement = 0xFFFD;

// Every BMP symbol of the texts, single code points as pairs.
constexpr ImWchar kSymbols[] = {
    0x2013, 0x2014, 0x2026, 0x2026, 0x2139, 0x2139, 0x2192, 0x2192, 0x21AA, 0x21AA, 0x21E9, 0x21E9,
    0x2261, 0x2261, 0x2264, 0x2264, 0x2318, 0x2318, 0x24D8, 0x24D8, 0x2500, 0x2500, 0x2514, 0x2514,
    0x251C, 0x251C, 0x25A1, 0x25A1, 0x25A3, 0x25A4, 0x25A8, 0x25A8, 0x25B2, 0x25B2, 0x25B6, 0x25B8,
    0x25BC, 0x25BC, 0x25C0, 0x25C0, 0x25C7, 0x25C8, 0x25D1, 0x25D1, 0x2600, 0x2600, 0x263E, 0x263E,
    0x2699, 0x2699, 0x26A0, 0x26A0, 0x2702, 0x2702, 0x2713, 0x2713, 0x2715, 0x2716, 0x271A, 0x271A,
    0x274C, 0x274C, 0x2753, 0x2753, 0x27A1, 0x27A1, 0xFFFD, 0xFFFD, 0,
};

// Writes one to three bytes only: callers pass what `drawn_as` returns, which is a table value or
// U+FFFD, both in the BMP. Example: 0xE003 is at least 0x800, so it becomes EE 80 83.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The BMP character that stands for an astral one.
char32_t drawn_as(char32_t cp) {
    // `lower_bound` relies on kAstral being sorted by code_point; an entry added out of order may
    // never be found, and its symbol shows as U+FFFD.
    const auto it = std::lower_bound(kAstral.begin(), kAstral.end(), cp,
                                     [](const AstralGlyph& g, char32_t value) { return g.code_point < value; });
    if (it != kAstral.end() && it->code_point == cp) return it->drawn_as;
    return kReplacement;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::span<const AstralGlyph> astral_glyphs() { return kAstral; }
const ImWchar* symbol_ranges() { return kSymbols; }

// A linear scan over the table; any value not in the table, even another private-use one, is
// returned unchanged.
char32_t source_code_point(ImWchar drawn) {
    const auto it = std::find_if(kAstral.begin(), kAstral.end(), [&](const AstralGlyph& g) { return g.drawn_as == drawn; });
    return it != kAstral.end() ? it->code_point : drawn;
}

// Bytes 0xF0 and above start four-byte sequences; 0xEF also starts many other three-byte
// characters, so this can be true for text that `display_text` then copies unchanged.
bool changes_when_displayed(std::string_view text) {
    // Only four-byte sequences and U+FE0F (EF B8 8F) change.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0xF0 || b == 0xEF;
    });
}

std::string display_text(std::string_view text) {
    if (!changes_when_displayed(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Only a complete sequence with lead F0 to F4 and three continuation bytes is decoded; a
        // truncated or malformed one falls through and is copied byte by byte.
        if (lead >= 0xF0 && lead <= 0xF4 && i + 3 < text.size() && is_continuation(text[i + 1]) &&
            is_continuation(text[i + 2]) && is_continuation(text[i + 3])) {
            // Three bits from the lead and six from each continuation byte: F0 90 80 80 gives
            // 0x10000, which is not in the table, so EF BF BD is written.
            const char32_t cp = (static_cast<char32_t>(lead & 0x07) << 18) |
                                (static_cast<char32_t>(text[i + 1] & 0x3F) << 12) |
                                (static_cast<char32_t>(text[i + 2] & 0x3F) << 6) |
                                static_cast<char32_t>(text[i + 3] & 0x3F);
            append_utf8(out, drawn_as(cp));
            i += 4;
            continue;
        }
        // `compare` with a count of 3 stops at the end of the text, so a shorter tail of EF bytes
        // never matches.
        if (text.compare(i, 3, "\xEF\xB8\x8F") == 0) {  // U+FE0F selects emoji style: nothing to draw
            i += 3;
            continue;
        }
        // ASCII and the bytes of one- to three-byte characters pass through unchanged.
        out += text[i];
        ++i;
    }
    return out;
}

}  // namespace korvan
