// The symbols of the window's own texts, baked into the font atlas before
// the first frame, and how emoji reach the atlas. A label that gains a symbol
// adds it here: BMP symbols to the list in glyphs.cpp, emoji to the astral table.
//
// The toolkit draws 16-bit characters only. Texts keep their exact emoji in
// code; every string that is drawn goes through `display_text`, which swaps
// each astral symbol for the private-use code point its glyph is baked under.
//
//   ImGui::TextUnformatted(display_text("📦 Open Archive...").c_str());
#pragma once

#include <imgui.h>

#include <span>
#include <string>
#include <string_view>

namespace korvan {

struct AstralGlyph {
    char32_t code_point;  // as written in the texts
    ImWchar drawn_as;     // private-use code point baked into the atlas
};

// The astral symbols the texts use.
std::span<const AstralGlyph> astral_glyphs();

// Glyph ranges (pairs, zero-terminated) of the BMP symbols of the texts.
const ImWchar* symbol_ranges();

// The character a font file draws for `drawn`: the astral symbol behind a
// private-use code point of the table, else `drawn` itself.
char32_t source_code_point(ImWchar drawn);

// `text` ready to draw: known astral symbols mapped, variation selectors
// dropped, any other astral character shown as U+FFFD.
std::string display_text(std::string_view text);
// Whether `display_text` may change `text` (it holds a four-byte sequence or
// U+FE0F): long texts are copied only when they must be.
bool changes_when_displayed(std::string_view text);

}  // namespace korvan
