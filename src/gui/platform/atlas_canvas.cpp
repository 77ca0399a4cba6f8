#include "gui/platform/atlas_canvas.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace korvan {
namespace {

constexpr int kPadding = 1;
// Free rows left below the toolkit's glyphs at first: room for a few hundred
// glyphs before the first growth.
constexpr int kStartRows = 256;

void mark_rows(AtlasCanvas& canvas, int top, int bottom) {
    if (canvas.dirty_top == canvas.dirty_bottom) {
        canvas.dirty_top = top;
        canvas.dirty_bottom = bottom;
        return;
    }
    canvas.dirty_top = std::min(canvas.dirty_top, top);
    canvas.dirty_bottom = std::max(canvas.dirty_bottom, bottom);
}

// Every V coordinate of the atlas, glyphs and the baked white pixel and lines, scaled by `factor`.
void rescale_v(ImFontAtlas& atlas, float factor) {
    for (ImFont* font : atlas.Fonts) {
        for (ImFontGlyph& glyph : font->Glyphs) {
            glyph.V0 *= factor;
            glyph.V1 *= factor;
        }
    }
    atlas.TexUvWhitePixel.y *= factor;
    for (ImVec4& line : atlas.TexUvLines) {
        line.y *= factor;
        line.w *= factor;
    }
}

void resize(AtlasCanvas& canvas, ImFontAtlas& atlas, int height) {
    rescale_v(atlas, static_cast<float>(canvas.height) / static_cast<float>(height));
    canvas.height = height;
    canvas.resized = true;
    atlas.TexHeight = height;
    atlas.TexUvScale.y = 1.0f / static_cast<float>(height);
}

}  // namespace

void adopt_atlas_pixels(AtlasCanvas& canvas, ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    canvas = AtlasCanvas{};
    // calloc leaves fresh pages untouched: only rows that get glyphs become resident.
    canvas.alpha.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(width) * AtlasCanvas::kMaxHeight, 1)));
    if (!canvas.alpha) throw std::bad_alloc();
    canvas.width = width;
    canvas.height = height;
    std::memcpy(canvas.row(0), pixels, static_cast<std::size_t>(width) * height);
    atlas.ClearTexData();
    canvas.shelf_top = height;
    resize(canvas, atlas, std::min(canvas.max_height, height + kStartRows));
}

std::optional<CanvasSpot> reserve(AtlasCanvas& canvas, ImFontAtlas& atlas, int width, int height) {
    const int w = width + kPadding, h = height + kPadding;
    if (w > canvas.width) return std::nullopt;
    const bool new_shelf = canvas.shelf_x + w > canvas.width;
    const int top = new_shelf ? canvas.shelf_top + canvas.shelf_height : canvas.shelf_top;
    // The open shelf is the lowest thing on the canvas, so it may grow taller.
    const int shelf_height = new_shelf ? h : std::max(canvas.shelf_height, h);
    const int bottom = top + shelf_height;
    if (bottom > canvas.max_height) return std::nullopt;
    if (bottom > canvas.height) {
        int grown = canvas.height;
        while (grown < bottom) grown *= 2;
        resize(canvas, atlas, std::min(canvas.max_height, grown));
    }
    if (new_shelf) {
        canvas.shelf_top = top;
        canvas.shelf_x = 0;
    }
    canvas.shelf_height = shelf_height;
    const CanvasSpot spot{canvas.shelf_x, canvas.shelf_top};
    canvas.shelf_x += w;
    mark_rows(canvas, spot.y, spot.y + height);
    return spot;
}

void grow_canvas(AtlasCanvas& canvas, ImFontAtlas& atlas, int height) {
    height = std::min(height, canvas.max_height);
    if (height > canvas.height) resize(canvas, atlas, height);
}

bool needs_upload(const AtlasCanvas& canvas) { return canvas.resized || canvas.dirty_top != canvas.dirty_bottom; }

void mark_uploaded(AtlasCanvas& canvas) {
    canvas.resized = false;
    canvas.dirty_top = canvas.dirty_bottom = 0;
}

}  // namespace korvan
