// Glyphs baked on demand. The atlas starts with what the window's own texts
// need; every text the toolkit draws passes through a hook on the draw list's
// text call (the linker routes ImDrawList::AddText here, see CMakeLists.txt),
// which notes the characters the font lacks. Between frames the host calls
// `add_waiting_glyphs`: each is drawn from the first font file that has it
// into free space of the atlas canvas, and the text shows its real glyphs
// from the next frame on. A character no file has keeps the replacement mark.
//
//   ... frame drawn ...
//   GlyphGrowth grown = add_waiting_glyphs(12ms);
//   if (needs_upload(demand_atlas().canvas)) upload it;
//   if (grown.added > 0 || grown.waiting > 0) draw another frame soon;
#pragma once

#include <imgui.h>

#include <chrono>
#include <vector>

#include "gui/platform/atlas_canvas.hpp"
#include "gui/platform/font_faces.hpp"

namespace korvan {

// A file a font draws missing glyphs from, at the scale that gives its em the
// size of the font's own.
struct GlyphSource {
    const FontFace* face = nullptr;
    float scale = 1;     // pixels per font unit
    int oversample = 1;  // horizontal, as the toolkit bakes glyphs of this file
};

// A font of the atlas that takes glyphs on demand.
struct DemandFont {
    ImFont* font = nullptr;
    std::vector<GlyphSource> sources;  // in order of preference
    std::vector<bool> asked = std::vector<bool>(0x10000);  // waiting, or in no source
    std::vector<ImWchar> waiting;
};

// The atlas the application draws with, its pixels and its growing fonts;
// `build_fonts` fills it. UI thread only.
struct DemandAtlas {
    ImFontAtlas* atlas = nullptr;
    AtlasCanvas canvas;
    std::vector<DemandFont> fonts;
};
DemandAtlas& demand_atlas();

// Notes the characters of [begin, end) (UTF-8; `end` null: to the NUL) that
// `font` has no glyph for. Fonts outside the demand atlas are ignored.
void note_missing_glyphs(const ImFont* font, const char* begin, const char* end);

// Asks for `c` in `font` whether or not a text needed it yet.
void ask_for_glyph(DemandFont& font, ImWchar c);

struct GlyphGrowth {
    int added = 0;    // glyphs now in the atlas
    int waiting = 0;  // left for a later call
};

// Draws waiting glyphs into the atlas until `budget` has passed (at least one
// glyph a call). Call between frames, never inside one.
GlyphGrowth add_waiting_glyphs(std::chrono::nanoseconds budget);

}  // namespace korvan
