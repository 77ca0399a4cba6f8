// The font atlas's pixels, one byte of coverage each, owned here rather than
// by the toolkit so that glyphs can be added after its build: new glyphs go on
// shelves below what the toolkit packed, and when the canvas is full it
// doubles its height and rescales every texture coordinate of the atlas.
//
//   adopt_atlas_pixels(canvas, atlas);               // after ImFontAtlas::Build
//   if (auto spot = reserve(canvas, atlas, w, h)) draw into canvas.alpha at it;
//   upload rows [dirty_top, dirty_bottom), or all of it when `resized`; then
//   mark_uploaded(canvas).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace korvan {

struct AtlasCanvas {
    int width = 0;
    int height = 0;
    int max_height = 8192;  // the texture's limit
    std::vector<std::uint8_t> alpha;  // rows top to bottom, `width` bytes each
    // The shelf being filled: its top, height and the next free column.
    int shelf_top = 0;
    int shelf_height = 0;
    int shelf_x = 0;
    // Rows changed since the last upload, [dirty_top, dirty_bottom); `resized`
    // asks for the whole canvas (also at first).
    int dirty_top = 0;
    int dirty_bottom = 0;
    bool resized = true;
};

struct CanvasSpot {
    int x = 0;
    int y = 0;
};

// Takes over the pixels of the built `atlas` (freeing the toolkit's copies),
// with free rows below them for glyphs to come.
void adopt_atlas_pixels(AtlasCanvas& canvas, ImFontAtlas& atlas);

// Room for a glyph of `width` x `height` pixels (a pixel of padding kept
// around it), marked for upload; nullopt when even the largest canvas is full.
std::optional<CanvasSpot> reserve(AtlasCanvas& canvas, ImFontAtlas& atlas, int width, int height);

bool needs_upload(const AtlasCanvas& canvas);
void mark_uploaded(AtlasCanvas& canvas);

}  // namespace korvan
