// Fonts: the macOS system files first, then the Debian fonts that stand in
// for them, at the sizes the views use.
//
// Views pick a size with `font_at`:  ScopedFont f(font_at(16));
// The nearest baked size is used; before `build_fonts` the current font.
//
// The atlas starts with Latin and the symbols and emoji of the window's own
// texts; every other character (names, previews, messages) is added when a
// text holding it is drawn (gui/platform/glyph_demand.hpp).
#pragma once

#include <imgui.h>

#include <vector>

#include "gui/platform/font_faces.hpp"

namespace korvan {

enum class FontFamily { Proportional, Monospace };

// Candidates in order of preference; the first readable one is used.
struct FontCandidates {
    std::vector<FontFile> proportional;
    std::vector<FontFile> monospace;
    std::vector<FontFile> cjk;
    std::vector<FontFile> symbols;
};
const FontCandidates& font_candidates();

// Bakes both families into `atlas` (cleared first) and makes it the demand
// atlas, its pixels in the atlas canvas; the proportional 13 pt font becomes
// the default. Without the font files the toolkit's own font serves. Returns
// whether the atlas was built. Call before the first frame.
bool build_fonts(ImFontAtlas& atlas);

// `build_fonts` unless `atlas` holds the fonts already (the host builds them
// while the window opens).
bool install_fonts(ImFontAtlas& atlas);

ImFont* font_at(float size, FontFamily family = FontFamily::Proportional);

}  // namespace korvan
