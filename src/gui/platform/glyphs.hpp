// Symbols of the program's texts and how they reach the font atlas.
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

// Glyph ranges (pairs, zero-terminated) for the atlas: the BMP symbols of the
// texts, and the Hangul syllables of the engine's Korean messages.
const ImWchar* symbol_ranges();
const ImWchar* message_hangul_ranges();

// `text` ready to draw: known astral symbols mapped, variation selectors
// dropped, any other astral character shown as U+FFFD.
std::string display_text(std::string_view text);

}  // namespace korvan
