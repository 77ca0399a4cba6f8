#include "gui/platform/fonts.hpp"

#include <chrono>
#include <cmath>

#include "gui/platform/glyph_demand.hpp"
#include "gui/platform/glyphs.hpp"

namespace korvan {
namespace {

// Every size a view draws text at (11.5 falls on 12); 13 is the default.
constexpr float kProportionalSizes[] = {13, 9, 10, 11, 12, 14, 16, 18, 20, 24};
constexpr float kMonospaceSizes[] = {12, 13};
// Latin and symbols are baked with horizontal oversampling, ideographs without.
constexpr int kLatinOversample = 2;
constexpr int kCjkOversample = 1;
// Wide enough that the canvas grows in height only a few times.
constexpr int kAtlasWidth = 2048;

struct Baked {
    float size;
    FontFamily family;
    ImFont* font;
};

std::vector<Baked>& baked() {
    static std::vector<Baked> fonts;
    return fonts;
}

// The first candidate that reads and parses; unreadable files are skipped quietly.
const FontFace* load_first(const std::vector<FontFile>& candidates) {
    for (const FontFile& file : candidates) {
        if (const FontFace* face = load_face(file)) return face;
    }
    return nullptr;
}

ImFont* add(ImFontAtlas& atlas, const FontFace& face, float size, const ImWchar* ranges, bool merge) {
    ImFontConfig config;
    // The toolkit copies data it does not own; handed over for the call, the
    // map is read in place and given back right after, so it is never freed.
    config.FontDataOwnedByAtlas = true;
    config.MergeMode = merge;
    config.FontNo = face.face;
    config.OversampleH = kLatinOversample;
    config.OversampleV = 1;
    ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.bytes.data()),
                                              static_cast<int>(face.bytes.size()), size, &config, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

// The size at which `other` draws its em as large as `main` does at `size`.
// The toolkit scales each file by its line height (ascent minus descent), and
// the CJK and symbol faces have taller lines than DejaVu: merged at the same
// size, Hangul came out a fifth smaller than the Latin text beside it.
float matched_size(const FontFace& main, const FontFace& other, float size) {
    const float main_em = stbtt_ScaleForPixelHeight(&main.info, size) / stbtt_ScaleForMappingEmToPixels(&main.info, 1);
    return main_em * stbtt_ScaleForMappingEmToPixels(&other.info, 1) / stbtt_ScaleForPixelHeight(&other.info, 1);
}

struct FamilyFaces {
    const FontFace* main;
    // For what `main` lacks, in order; null entries are skipped.
    std::vector<const FontFace*> fallbacks;
    const FontFace* cjk;
};

// Where the font of `faces` at `size` finds glyphs, in the order the atlas merges them.
std::vector<GlyphSource> sources_at(const FamilyFaces& faces, float size) {
    std::vector<GlyphSource> sources;
    const auto source = [&](const FontFace* face, int oversample) {
        if (face == nullptr) return;
        sources.push_back({face, stbtt_ScaleForPixelHeight(&face->info, matched_size(*faces.main, *face, size)), oversample});
    };
    source(faces.main, kLatinOversample);
    for (const FontFace* other : faces.fallbacks) source(other, kLatinOversample);
    source(faces.cjk, kCjkOversample);
    return sources;
}

// Latin and the BMP symbols of the texts; earlier files win, each later one
// only fills code points still missing.
ImFont* add_family_size(ImFontAtlas& atlas, const FamilyFaces& faces, float size) {
    ImFont* font = add(atlas, *faces.main, size, atlas.GetGlyphRangesDefault(), false);
    add(atlas, *faces.main, size, symbol_ranges(), true);
    for (const FontFace* other : faces.fallbacks) {
        if (other != nullptr) add(atlas, *other, matched_size(*faces.main, *other, size), symbol_ranges(), true);
    }
    return font;
}

const FontFace* fallback_behind(const FontFace* main, const std::vector<FontFile>& candidates) {
    const FontFace* last = candidates.empty() ? nullptr : load_face(candidates.back());
    return last == main ? nullptr : last;
}

// Hands the built atlas to the demand atlas and bakes the emoji of the texts.
void start_demand(ImFontAtlas& atlas, std::vector<DemandFont> fonts) {
    DemandAtlas& demand = demand_atlas();
    demand.atlas = &atlas;
    demand.fonts = std::move(fonts);
    adopt_atlas_pixels(demand.canvas, atlas);
    atlas.ClearInputData();
    for (DemandFont& font : demand.fonts) {
        for (const AstralGlyph& glyph : astral_glyphs()) ask_for_glyph(font, glyph.drawn_as);
    }
    add_waiting_glyphs(std::chrono::hours(1));  // all of them, before the first frame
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
    demand_atlas() = DemandAtlas{};
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    atlas.TexDesiredWidth = kAtlasWidth;
    const FontFace* proportional = load_first(files.proportional);
    const FontFace* monospace = load_first(files.monospace);
    if (proportional == nullptr || monospace == nullptr) {
        atlas.AddFontDefault();
        if (!atlas.Build()) return false;
        start_demand(atlas, {});
        return true;
    }
    const FontFace* symbols = load_first(files.symbols);
    const FontFace* cjk = load_first(files.cjk);
    const FontFace* fallback = fallback_behind(proportional, files.proportional);
    // The monospace font falls back on the interface font first: DejaVu Sans
    // Mono has no Hebrew or Arabic, which the interface font draws.
    const FamilyFaces sans{proportional, {fallback, symbols}, cjk};
    const FamilyFaces mono{monospace, {proportional, fallback, symbols}, cjk};
    std::vector<DemandFont> fonts;
    const auto bake_size = [&](const FamilyFaces& faces, FontFamily family, float size) {
        ImFont* font = add_family_size(atlas, faces, size);
        baked().push_back({size, family, font});
        fonts.push_back({.font = font, .sources = sources_at(faces, size)});
    };
    for (float size : kProportionalSizes) bake_size(sans, FontFamily::Proportional, size);
    for (float size : kMonospaceSizes) bake_size(mono, FontFamily::Monospace, size);
    if (!atlas.Build()) return false;
    start_demand(atlas, std::move(fonts));
    return true;
}

bool install_fonts(ImFontAtlas& atlas) { return demand_atlas().atlas == &atlas || build_fonts(atlas); }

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
