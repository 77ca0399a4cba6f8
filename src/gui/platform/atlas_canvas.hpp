// The font atlas's pixels, one byte of coverage each, owned here rather than
// by the toolkit so that glyphs can be added after its build: new glyphs go on
// shelves below what the toolkit packed, and when the canvas is full it
// doubles its height and rescales every texture coordinate of the atlas.
//
// The bytes for the largest canvas are reserved at once and stay untouched
// (not resident) until a glyph is drawn there: growing copies nothing.
//
//   adopt_atlas_pixels(canvas, atlas);               // after ImFontAtlas::Build
//   if (auto spot = reserve(canvas, atlas, w, h)) draw at canvas.row(spot->y) + spot->x;
//   upload rows [dirty_top, dirty_bottom), or a texture of the new height
//   when `resized`; then mark_uploaded(canvas).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace korvan {

struct FreeBytes {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

struct AtlasCanvas {
    static constexpr int kMaxHeight = 8192;

    int width = 0;
    int height = 0;                // rows of the texture; texture coordinates are relative to it
    int max_height = kMaxHeight;   // the texture's limit, at most kMaxHeight
    std::unique_ptr<std::uint8_t[], FreeBytes> alpha;  // width * kMaxHeight bytes, zero until drawn
    // The shelf being filled: its top, height and the next free column.
    int shelf_top = 0;
    int shelf_height = 0;
    int shelf_x = 0;
    // Rows changed since the last upload, [dirty_top, dirty_bottom); `resized`
    // asks for a texture of the new height (also at first).
    int dirty_top = 0;
    int dirty_bottom = 0;
    bool resized = true;

    std::uint8_t* row(int y) const { return alpha.get() + static_cast<std::size_t>(y) * width; }
    // Rows holding glyphs; those below are still zero.
    int used_rows() const { return shelf_top + shelf_height; }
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

// Makes the canvas at least `height` rows tall (up to its limit), ahead of need.
void grow_canvas(AtlasCanvas& canvas, ImFontAtlas& atlas, int height);

bool needs_upload(const AtlasCanvas& canvas);
void mark_uploaded(AtlasCanvas& canvas);

}  // namespace korvan
