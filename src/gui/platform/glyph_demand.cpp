#include "gui/platform/glyph_demand.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "gui/platform/glyphs.hpp"

// The linker sends the toolkit's text calls here (--wrap): every widget's
// text, labels, menus, tables and input fields alike, ends in one of them.
#define KORVAN_ADD_TEXT_FULL _ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4
#define KORVAN_ADD_TEXT_SHORT _ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_
#define KORVAN_JOIN(a, b) a##b
#define KORVAN_WRAP(name) KORVAN_JOIN(__wrap_, name)
#define KORVAN_REAL(name) KORVAN_JOIN(__real_, name)

extern "C" {
void KORVAN_REAL(KORVAN_ADD_TEXT_FULL)(ImDrawList* self, const ImFont* font, float font_size, const ImVec2& pos,
                                       ImU32 col, const char* text_begin, const char* text_end, float wrap_width,
                                       const ImVec4* cpu_fine_clip_rect);
void KORVAN_REAL(KORVAN_ADD_TEXT_SHORT)(ImDrawList* self, const ImVec2& pos, ImU32 col, const char* text_begin,
                                        const char* text_end);

void KORVAN_WRAP(KORVAN_ADD_TEXT_FULL)(ImDrawList* self, const ImFont* font, float font_size, const ImVec2& pos,
                                       ImU32 col, const char* text_begin, const char* text_end, float wrap_width,
                                       const ImVec4* cpu_fine_clip_rect) {
    korvan::note_missing_glyphs(font != nullptr ? font : self->_Data->Font, text_begin, text_end);
    KORVAN_REAL(KORVAN_ADD_TEXT_FULL)(self, font, font_size, pos, col, text_begin, text_end, wrap_width,
                                      cpu_fine_clip_rect);
}

void KORVAN_WRAP(KORVAN_ADD_TEXT_SHORT)(ImDrawList* self, const ImVec2& pos, ImU32 col, const char* text_begin,
                                        const char* text_end) {
    korvan::note_missing_glyphs(self->_Data->Font, text_begin, text_end);
    KORVAN_REAL(KORVAN_ADD_TEXT_SHORT)(self, pos, col, text_begin, text_end);
}
}

namespace korvan {
namespace {

using Clock = std::chrono::steady_clock;

// The lookup table indexes glyphs with 16 bits, 0xFFFF meaning none.
constexpr int kMaxGlyphs = 0xFFF0;

DemandFont* find_font(const ImFont* font) {
    for (DemandFont& f : demand_atlas().fonts) {
        if (f.font == font) return &f;
    }
    return nullptr;
}

bool has_baked(const ImFont& font, unsigned c) {
    return c < static_cast<unsigned>(font.IndexLookup.Size) && font.IndexLookup[static_cast<int>(c)] != ImWchar(-1);
}

// stb_truetype's sub-pixel shift of an oversampled glyph, as the toolkit's build applies it.
float oversample_shift(int oversample) {
    return oversample > 1 ? -static_cast<float>(oversample - 1) / (2.0f * static_cast<float>(oversample)) : 0.0f;
}

// Draws glyph `index` of `source` into the canvas and adds it to `font` under
// `c`, placed as the toolkit places the glyphs of a merged font. False when
// the canvas has no room left.
bool bake(DemandAtlas& demand, ImFont& font, ImWchar c, const GlyphSource& source, int index) {
    const stbtt_fontinfo& info = source.face->info;
    const int os = source.oversample;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0, advance = 0, bearing = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&info, index, source.scale * static_cast<float>(os), source.scale, 0, 0, &x0, &y0,
                                    &x1, &y1);
    stbtt_GetGlyphHMetrics(&info, index, &advance, &bearing);
    const float advance_x = source.scale * static_cast<float>(advance);
    if (x1 <= x0 || y1 <= y0) {  // a space: nothing to draw
        font.AddGlyph(nullptr, c, 0, 0, 0, 0, 0, 0, 0, 0, advance_x);
        return true;
    }
    const int width = x1 - x0 + os - 1, height = y1 - y0;
    const auto spot = reserve(demand.canvas, *demand.atlas, width, height);
    if (!spot) return false;
    AtlasCanvas& canvas = demand.canvas;
    float sub_x = 0, sub_y = 0;
    stbtt_MakeGlyphBitmapSubpixelPrefilter(&info, canvas.row(spot->y) + spot->x, width, height, canvas.width,
                                           source.scale * static_cast<float>(os), source.scale, 0, 0, os, 1, &sub_x,
                                           &sub_y, index);
    const float left = static_cast<float>(x0) / static_cast<float>(os) + oversample_shift(os);
    const float top = IM_ROUND(font.Ascent) + static_cast<float>(y0);
    const float u = 1.0f / static_cast<float>(canvas.width), v = 1.0f / static_cast<float>(canvas.height);
    font.AddGlyph(nullptr, c, left, top, left + static_cast<float>(width) / static_cast<float>(os),
                  top + static_cast<float>(height), static_cast<float>(spot->x) * u, static_cast<float>(spot->y) * v,
                  static_cast<float>(spot->x + width) * u, static_cast<float>(spot->y + height) * v, advance_x);
    return true;
}

// Adds `c` from the first source that has it; false when none has it or there is no room.
bool add_glyph(DemandAtlas& demand, DemandFont& font, ImWchar c) {
    if (font.font->Glyphs.Size >= kMaxGlyphs) return false;
    const char32_t wanted = source_code_point(c);
    for (const GlyphSource& source : font.sources) {
        const int index = stbtt_FindGlyphIndex(&source.face->info, static_cast<int>(wanted));
        if (index != 0) return bake(demand, *font.font, c, source, index);
    }
    return false;
}

}  // namespace

DemandAtlas& demand_atlas() {
    static DemandAtlas atlas;
    return atlas;
}

void ask_for_glyph(DemandFont& font, ImWchar c) {
    if (font.asked[c] || has_baked(*font.font, c)) return;
    font.asked[c] = true;
    font.waiting.push_back(c);
}

void note_missing_glyphs(const ImFont* font, const char* begin, const char* end) {
    if (font == nullptr || begin == nullptr) return;
    if (end == nullptr) end = begin + std::strlen(begin);
    DemandFont* demand = nullptr;
    for (const char* s = begin; s < end;) {
        if (static_cast<unsigned char>(*s) < 0x80) {  // ASCII is always baked
            ++s;
            continue;
        }
        unsigned c = 0;
        s += std::max(1, ImTextCharFromUtf8(&c, s, end));
        if (c > 0xFFFF || has_baked(*font, c)) continue;
        if (demand == nullptr && (demand = find_font(font)) == nullptr) return;
        ask_for_glyph(*demand, static_cast<ImWchar>(c));
    }
}

GlyphGrowth add_waiting_glyphs(std::chrono::nanoseconds budget) {
    DemandAtlas& demand = demand_atlas();
    const auto deadline = Clock::now() + budget;
    GlyphGrowth growth;
    bool out_of_time = false;
    for (DemandFont& font : demand.fonts) {
        if (font.waiting.empty()) continue;
        if (out_of_time) {
            growth.waiting += static_cast<int>(font.waiting.size());
            continue;
        }
        // The lookup build appends a tab glyph each time unless the last glyph is one: take it off first.
        ImVector<ImFontGlyph>& glyphs = font.font->Glyphs;
        if (!glyphs.empty() && glyphs.back().Codepoint == '\t') glyphs.pop_back();
        std::size_t done = 0;
        while (done < font.waiting.size() && !out_of_time) {
            growth.added += add_glyph(demand, font, font.waiting[done]) ? 1 : 0;
            ++done;
            out_of_time = Clock::now() >= deadline;
        }
        font.waiting.erase(font.waiting.begin(), font.waiting.begin() + static_cast<std::ptrdiff_t>(done));
        growth.waiting += static_cast<int>(font.waiting.size());
        font.font->BuildLookupTable();
    }
    return growth;
}

}  // namespace korvan
