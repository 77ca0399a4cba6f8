#include "gui/platform/fonts.hpp"

#include <stb_truetype.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "gui/platform/glyphs.hpp"

namespace korvan {
namespace {

// Every size a view draws text at (11.5 falls on 12); 13 is the default.
constexpr float kProportionalSizes[] = {13, 9, 10, 11, 12, 14, 16, 18, 20, 24};
constexpr float kMonospaceSizes[] = {12, 13};
// Names of entries and files are shown at this size: it alone gets all of
// Hangul and the common Chinese and Japanese characters.
constexpr float kNameSize = 13;

struct Baked {
    float size;
    FontFamily family;
    ImFont* font;
};

std::vector<Baked>& baked() {
    static std::vector<Baked> fonts;
    return fonts;
}

// A font file read whole. The atlas keeps pointers into the bytes, so they
// live as long as the process.
struct LoadedFont {
    std::vector<unsigned char> bytes;
    int face = 0;
    stbtt_fontinfo info{};
};

std::optional<std::vector<unsigned char>> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return std::nullopt;
    return bytes;
}

// A file read and parsed once per process; null when it cannot be.
const LoadedFont* load(const FontFile& file) {
    static std::map<std::pair<fs::path, int>, std::unique_ptr<LoadedFont>> cache;
    const auto key = std::make_pair(file.path, file.face);
    if (auto it = cache.find(key); it != cache.end()) return it->second.get();
    std::unique_ptr<LoadedFont> font;
    if (auto bytes = read_whole(file.path); bytes && !bytes->empty()) {
        font = std::make_unique<LoadedFont>();
        font->bytes = std::move(*bytes);
        font->face = file.face;
        const int offset = stbtt_GetFontOffsetForIndex(font->bytes.data(), file.face);
        if (offset < 0 || !stbtt_InitFont(&font->info, font->bytes.data(), offset)) font.reset();
    }
    return cache.emplace(key, std::move(font)).first->second.get();
}

// The first candidate that reads and parses; unreadable files are skipped quietly.
const LoadedFont* load_first(const std::vector<FontFile>& candidates) {
    for (const FontFile& file : candidates) {
        if (const LoadedFont* font = load(file)) return font;
    }
    return nullptr;
}

ImFont* add(ImFontAtlas& atlas, const LoadedFont& font, float size, const ImWchar* ranges, bool merge,
            int oversample = 2) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.MergeMode = merge;
    config.FontNo = font.face;
    config.OversampleH = oversample;
    config.OversampleV = 1;
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(font.bytes.data()),
                                      static_cast<int>(font.bytes.size()), size, &config, ranges);
}

// The size at which `other` draws its em as large as `main` does at `size`.
// The toolkit scales each file by its line height (ascent minus descent), and
// the CJK and symbol faces have taller lines than DejaVu: merged at the same
// size, Hangul came out a fifth smaller than the Latin text beside it.
float matched_size(const LoadedFont& main, const LoadedFont& other, float size) {
    const float main_em = stbtt_ScaleForPixelHeight(&main.info, size) / stbtt_ScaleForMappingEmToPixels(&main.info, 1);
    return main_em * stbtt_ScaleForMappingEmToPixels(&other.info, 1) / stbtt_ScaleForPixelHeight(&other.info, 1);
}

// An emoji waiting to be drawn into the atlas texture once it is built.
struct PendingGlyph {
    int rect;
    char32_t code_point;
    float scale;
    const LoadedFont* font;
};

// Reserves atlas rectangles for the astral symbols under their private-use code points.
void reserve_astral(ImFontAtlas& atlas, ImFont* target, const LoadedFont& base, const LoadedFont& symbols,
                    float size, std::vector<PendingGlyph>& pending) {
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&base.info, &ascent, &descent, &gap);
    // The toolkit places glyphs below the line top by its rounded ascent.
    const float base_ascent = std::floor(ascent * stbtt_ScaleForPixelHeight(&base.info, size) + 1.0f);
    const float scale = stbtt_ScaleForPixelHeight(&symbols.info, matched_size(base, symbols, size));
    for (const AstralGlyph& glyph : astral_glyphs()) {
        if (stbtt_FindGlyphIndex(&symbols.info, static_cast<int>(glyph.code_point)) == 0) continue;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0, advance = 0, bearing = 0;
        stbtt_GetCodepointBitmapBox(&symbols.info, static_cast<int>(glyph.code_point), scale, scale, &x0, &y0, &x1, &y1);
        stbtt_GetCodepointHMetrics(&symbols.info, static_cast<int>(glyph.code_point), &advance, &bearing);
        const int rect = atlas.AddCustomRectFontGlyph(target, glyph.drawn_as, x1 - x0, y1 - y0,
                                                      std::round(advance * scale),
                                                      ImVec2(static_cast<float>(x0), base_ascent + y0));
        pending.push_back({rect, glyph.code_point, scale, &symbols});
    }
}

void draw_pending(ImFontAtlas& atlas, const std::vector<PendingGlyph>& pending) {
    for (const PendingGlyph& glyph : pending) {
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect);
        if (rect == nullptr || !rect->IsPacked() || rect->Width == 0) continue;
        unsigned char* at = atlas.TexPixelsAlpha8 + rect->Y * atlas.TexWidth + rect->X;
        stbtt_MakeCodepointBitmap(&glyph.font->info, at, rect->Width, rect->Height, atlas.TexWidth, glyph.scale,
                                  glyph.scale, static_cast<int>(glyph.code_point));
    }
}

struct FamilyFonts {
    const LoadedFont* main;
    const LoadedFont* fallback;  // DejaVu behind a macOS font, for symbols
    const LoadedFont* symbols;
    const LoadedFont* cjk;
};

ImFont* add_family_size(ImFontAtlas& atlas, const FamilyFonts& fonts, float size, const ImWchar* cjk_ranges,
                        std::vector<PendingGlyph>& pending) {
    ImFont* font = add(atlas, *fonts.main, size, atlas.GetGlyphRangesDefault(), false);
    // Earlier fonts win: each later one only fills code points still missing.
    add(atlas, *fonts.main, size, symbol_ranges(), true);
    const auto merge = [&](const LoadedFont& other, const ImWchar* ranges, int oversample) {
        add(atlas, other, matched_size(*fonts.main, other, size), ranges, true, oversample);
    };
    if (fonts.fallback) merge(*fonts.fallback, symbol_ranges(), 2);
    if (fonts.symbols) merge(*fonts.symbols, symbol_ranges(), 2);
    if (fonts.cjk) merge(*fonts.cjk, cjk_ranges, 1);
    if (fonts.symbols) reserve_astral(atlas, font, *fonts.main, *fonts.symbols, size, pending);
    return font;
}

const ImWchar* name_ranges(ImFontAtlas& atlas) {
    static ImVector<ImWchar> ranges;
    if (ranges.empty()) {
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(atlas.GetGlyphRangesKorean());
        builder.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
        builder.AddRanges(atlas.GetGlyphRangesJapanese());
        builder.BuildRanges(&ranges);
    }
    return ranges.Data;
}

const LoadedFont* fallback_behind(const LoadedFont* main, const std::vector<FontFile>& candidates) {
    const LoadedFont* last = candidates.empty() ? nullptr : load(candidates.back());
    return last == main ? nullptr : last;
}

}  // namespace

const FontCandidates& font_candidates() {
    static const FontCandidates candidates{
        {{"/System/Library/Fonts/SFNS.ttf"}, {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}},
        {{"/System/Library/Fonts/SFNSMono.ttf"}, {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"}},
        {{"/System/Library/Fonts/AppleSDGothicNeo.ttc"},
         {"/System/Library/Fonts/PingFang.ttc"},
         {"/System/Library/Fonts/Supplemental/Arial Unicode.ttf"},
         {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 1}},  // face 1: Korean
        {{"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"},
         {"/usr/share/fonts/truetype/symbola/Symbola.ttf"}},
    };
    return candidates;
}

bool build_fonts(ImFontAtlas& atlas) {
    const FontCandidates& files = font_candidates();
    atlas.Clear();
    baked().clear();
    const LoadedFont* proportional = load_first(files.proportional);
    const LoadedFont* monospace = load_first(files.monospace);
    if (proportional == nullptr || monospace == nullptr) {
        atlas.AddFontDefault();
        return atlas.Build();
    }
    const LoadedFont* symbols = load_first(files.symbols);
    const LoadedFont* cjk = load_first(files.cjk);
    const FamilyFonts sans{proportional, fallback_behind(proportional, files.proportional), symbols, cjk};
    const FamilyFonts mono{monospace, fallback_behind(proportional, files.proportional), symbols, cjk};
    std::vector<PendingGlyph> pending;
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    for (float size : kProportionalSizes) {
        const ImWchar* cjk = size == kNameSize ? name_ranges(atlas) : message_hangul_ranges();
        baked().push_back({size, FontFamily::Proportional, add_family_size(atlas, sans, size, cjk, pending)});
    }
    for (float size : kMonospaceSizes) {
        baked().push_back({size, FontFamily::Monospace, add_family_size(atlas, mono, size, message_hangul_ranges(), pending)});
    }
    if (!atlas.Build()) return false;
    draw_pending(atlas, pending);
    return true;
}

ImFont* font_at(float size, FontFamily family) {
    ImFont* best = nullptr;
    float best_distance = 0;
    for (const Baked& b : baked()) {
        if (b.family != family) continue;
        const float distance = std::fabs(b.size - size);
        if (best == nullptr || distance < best_distance) {
            best = b.font;
            best_distance = distance;
        }
    }
    return best != nullptr ? best : ImGui::GetFont();
}

}  // namespace korvan
