/*
 * Tests glyphs added on demand to the shared font atlas. Drawing text through any widget records
 * the characters no baked glyph covers. add_waiting_glyphs then bakes them within a time budget,
 * and each result must match, pixel for pixel, what the toolkit's own merged build gives. Small
 * helpers encode UTF-8, find a toolkit font's demand record and pick the source face that covers a
 * character. A fixture drives the AtlasCanvas that takes over a toolkit atlas's pixels, checking
 * growth, reservation, dirty rows and the height limit. Tests needing CJK glyphs skip when no
 * source covers the probe ideograph.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "gui/platform/fonts.hpp"
#include "gui/platform/glyph_demand.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui_support/headless_ui.hpp"

namespace korvan {
namespace {

// Encodes only characters from 0x80 to 0xFFFF, which take two or three bytes. For example, 0x9F98
// becomes 0xE9 0xBE 0x98: 0x9F98>>12 is 9, (0x9F98>>6)&0x3F is 0x3E, and 0x9F98&0x3F is 0x18.
std::string utf8(char32_t c) {
    std::string out;
    // Two-byte form: the lead byte carries the top five bits. For example, 0x0416 gives 0xD0, then
    // 0x96 from the last line.
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    // In both forms the final continuation byte holds the low six bits.
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

// Matches by pointer, so only the exact ImFont object handed out by the atlas is found. It throws
// because a reference cannot report absence.
DemandFont& demand_font(const ImFont* font) {
    auto& fonts = demand_atlas().fonts;
    const auto it = std::find_if(fonts.begin(), fonts.end(), [&](const DemandFont& f) { return f.font == font; });
    if (it == fonts.end()) throw std::runtime_error("not a font of the demand atlas");
    return *it;
}

// Returns the first source in list order whose face has the character, or null when none does.
const GlyphSource* source_with(const DemandFont& font, char32_t c) {
    for (const GlyphSource& source : font.sources) {
        if (has_glyph(*source.face, c)) return &source;
    }
    return nullptr;
}

// The shared atlas is built first so that demand_atlas has fonts to inspect. The probe is the same
// ideograph the label case draws.
bool cjk_installed() {
    test::shared_font_atlas();
    return !demand_atlas().fonts.empty() && source_with(demand_atlas().fonts.front(), 0x9F98) != nullptr;
}

// Rare ideographs, each drawn by one widget only and by no other test: a hook
// that missed a widget's text leaves its character out of the atlas.
TEST(GlyphDemand, TextOfEveryKindOfWidgetJoinsTheAtlasAfterItsFrame) {
    if (!cjk_installed()) GTEST_SKIP() << "no CJK font installed";
    struct Case {
        const char* widget;
        char32_t c;
        float size;
        std::function<void(const char*)> draw;
    };
    // Static so that the input-field lambda, which captures nothing, can reach it. 32 bytes holds
    // "x ", a three-byte character and the terminator.
    static char field[32];
    const Case cases[] = {
        {"label", 0x9F98, 13, [](const char* t) { ImGui::TextUnformatted(t); }},  // 龘
        {"button", 0x3400, 13, [](const char* t) { ImGui::Button(t); }},         // Extension A
        {"selectable", 0x9FA5, 13, [](const char* t) { ImGui::Selectable(t); }},
        {"menu", 0x9EA4, 13,
         [](const char* t) {
             // A menu bar exists only because the window below is opened with
             // ImGuiWindowFlags_MenuBar.
             if (!ImGui::BeginMenuBar()) return;
             if (ImGui::BeginMenu(t)) ImGui::EndMenu();
             ImGui::EndMenuBar();
         }},
        {"table cell", 0x7E9E, 13,
         [](const char* t) {
             if (!ImGui::BeginTable("table", 1)) return;
             ImGui::TableNextColumn();
             ImGui::TextUnformatted(t);
             ImGui::EndTable();
         }},
        {"input field", 0x9F49, 13,
         [](const char* t) {
             // Copying at most size-1 bytes leaves the last byte zero from static initialisation,
             // so the buffer stays terminated.
             std::strncpy(field, t, sizeof field - 1);
             ImGui::InputText("##field", field, sizeof field);
         }},
        {"draw list", 0x3402, 13,
         [](const char* t) { ImGui::GetWindowDrawList()->AddText(ImGui::GetCursorScreenPos(), IM_COL32_WHITE, t); }},
        {"draw list with a font", 0x4DB5, 24,
         [](const char* t) {
             // The explicit font_at(24) matches the case's size, so the font checked before and
             // after the frame is the one drawn with.
             ImGui::GetWindowDrawList()->AddText(font_at(24), 24, ImGui::GetCursorScreenPos(), IM_COL32_WHITE, t);
         }},
    };
    test::HeadlessUi ui;
    for (const Case& c : cases) {
        ImFont* font = font_at(c.size);
        // The glyph must be absent beforehand. Otherwise the check after the frame would pass even
        // if the widget's hook recorded nothing.
        ASSERT_EQ(font->FindGlyphNoFallback(static_cast<ImWchar>(c.c)), nullptr) << c.widget << ": already baked";
        const std::string text = "x " + utf8(c.c);
        // The check follows the frame's return, so each glyph must be in the atlas by the end of
        // the frame that drew it.
        ui.frame([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({600, 400});
            // A fixed 600 by 400 window at the origin keeps every widget, including the menu bar
            // and table, inside visible space.
            ScopedWindow window("glyphs", nullptr, ImGuiWindowFlags_MenuBar);
            c.draw(text.c_str());
        });
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c.c)), nullptr) << c.widget;
    }
}

TEST(GlyphDemand, ACharacterNoFontHasKeepsTheReplacementMark) {
    test::HeadlessUi ui;
    ImFont* font = font_at(13);
    // 0xFDD0 takes the three-byte branch of utf8.
    const std::string text = utf8(0xFDD0);  // a noncharacter: in no font
    // Drawn in two frames, so anything the first frame queued has a later frame in which to run
    // before the checks.
    for (int i = 0; i < 2; ++i) ui.frame([&] { ImGui::TextUnformatted(text.c_str()); });
    EXPECT_EQ(font->FindGlyphNoFallback(0xFDD0), nullptr);
    // With no glyph of its own, FindGlyph returns the font's fallback glyph.
    EXPECT_EQ(font->FindGlyph(0xFDD0), font->FallbackGlyph);
    EXPECT_EQ(font->FallbackChar, 0xFFFD);
    // Looked up once: drawing it again asks for nothing.
    note_missing_glyphs(font, text.data(), text.data() + text.size());
    EXPECT_TRUE(demand_font(font).waiting.empty());
}

// 300 Hangul syllables starting at 0xB000, three UTF-8 bytes each: far more than a zero budget
// bakes in one call.
TEST(GlyphDemand, GlyphsBeyondTheBudgetWaitForLaterCalls) {
    if (!cjk_installed()) GTEST_SKIP() << "no CJK font installed";
    test::HeadlessUi ui;
    ImFont* font = font_at(20);
    std::string text;
    for (char32_t c = 0xB000; c < 0xB000 + 300; ++c) text += utf8(c);  // Hangul syllables
    note_missing_glyphs(font, text.data(), nullptr);
    // Even with a zero budget each call adds at least one glyph, so the queue always drains. added
    // plus waiting must account for all 300.
    const GlyphGrowth first = add_waiting_glyphs(std::chrono::nanoseconds(0));
    EXPECT_GE(first.added, 1);
    EXPECT_EQ(first.added + first.waiting, 300);
    int calls = 1;
    // 400 calls caps the loop so a call that made no progress cannot hang the test; reaching the
    // cap fails the next check.
    for (GlyphGrowth g = first; g.waiting > 0 && calls < 400; ++calls) g = add_waiting_glyphs(std::chrono::nanoseconds(0));
    EXPECT_LT(calls, 400);
    for (char32_t c = 0xB000; c < 0xB000 + 300; ++c) {
        ASSERT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << std::hex << static_cast<unsigned>(c);
    }
}

// The glyph added on demand has the box, advance and pixels the toolkit's own
// build gives the same character of the same file merged at the same size.
TEST(GlyphDemand, BakedAsTheToolkitBakesItsMergedFonts) {
    if (!cjk_installed()) GTEST_SKIP() << "no CJK font installed";
    struct Case {
        const char* what;
        char32_t c;
    };
    // One character comes from a merged CJK face and one from the main face, covering both kinds
    // of source.
    const Case cases[] = {{"ideograph, from the CJK file", 0x9F8D}, {"Cyrillic, from the main file", 0x0416}};
    test::HeadlessUi ui;
    ImFont* font = font_at(13);
    const DemandFont& demand = demand_font(font);
    // The first source is the main face, which the reference build below adds unmerged.
    const FontFace& main = *demand.sources.front().face;
    for (const Case& c : cases) {
        const GlyphSource& source = *source_with(demand, c.c);
        const std::string text = utf8(c.c);
        ui.frame([&] { ImGui::TextUnformatted(text.c_str()); });
        const ImFontGlyph* ours = font->FindGlyphNoFallback(static_cast<ImWchar>(c.c));
        ASSERT_NE(ours, nullptr) << c.what;

        // A fresh toolkit atlas rebuilt to match the demand font: the main face at 13 for Latin,
        // then the character's source face merged with a range of that one character.
        ImFontAtlas reference;
        const auto add = [&](const FontFace& face, float size, const ImWchar* ranges, bool merge, int oversample) {
            ImFontConfig config;
            config.FontDataOwnedByAtlas = false;
            config.MergeMode = merge;
            config.FontNo = face.face;
            config.OversampleH = oversample;
            config.OversampleV = 1;
            reference.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.bytes.data()),
                                           static_cast<int>(face.bytes.size()), size, &config, ranges);
        };
        // Toolkit ranges are inclusive pairs ending in 0, so {c, c, 0} asks for exactly one
        // character.
        const ImWchar latin[] = {0x20, 0xFF, 0};
        const ImWchar one[] = {static_cast<ImWchar>(c.c), static_cast<ImWchar>(c.c), 0};
        add(main, 13, latin, false, 2);
        int ascent = 0, descent = 0, gap = 0;
        // The toolkit sizes a font by the pixel height of ascent minus descent. Passing scale
        // times that span reproduces the source's scale: a scale of 0.01 with a span of 1300 gives
        // 13.
        stbtt_GetFontVMetrics(&source.face->info, &ascent, &descent, &gap);
        add(*source.face, source.scale * static_cast<float>(ascent - descent), one, true, source.oversample);
        ASSERT_TRUE(reference.Build());
        const ImFontGlyph* theirs = reference.Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(c.c));
        ASSERT_NE(theirs, nullptr) << c.what;

        EXPECT_NEAR(ours->X0, theirs->X0, 1e-3) << c.what;
        EXPECT_NEAR(ours->Y0, theirs->Y0, 1e-3) << c.what;
        EXPECT_NEAR(ours->X1, theirs->X1, 1e-3) << c.what;
        EXPECT_NEAR(ours->Y1, theirs->Y1, 1e-3) << c.what;
        EXPECT_NEAR(ours->AdvanceX, theirs->AdvanceX, 1e-3) << c.what;
        const AtlasCanvas& canvas = demand_atlas().canvas;
        // Glyph boxes are compared in whole texels. For example, a U span of 0.01 on a 1024-wide
        // canvas is 10 texels.
        const int w = static_cast<int>(std::lround((ours->U1 - ours->U0) * canvas.width));
        const int h = static_cast<int>(std::lround((ours->V1 - ours->V0) * canvas.height));
        ASSERT_EQ(w, static_cast<int>(std::lround((theirs->U1 - theirs->U0) * reference.TexWidth))) << c.what;
        ASSERT_EQ(h, static_cast<int>(std::lround((theirs->V1 - theirs->V0) * reference.TexHeight))) << c.what;
        const int ox = static_cast<int>(std::lround(ours->U0 * canvas.width));
        const int oy = static_cast<int>(std::lround(ours->V0 * canvas.height));
        const int tx = static_cast<int>(std::lround(theirs->U0 * reference.TexWidth));
        const int ty = static_cast<int>(std::lround(theirs->V0 * reference.TexHeight));
        int differ = 0, inked = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Compares alpha texel by texel. The inked count guards against two blank boxes
                // matching trivially.
                const int a = canvas.row(oy + y)[ox + x];
                const int b = reference.TexPixelsAlpha8[(ty + y) * reference.TexWidth + tx + x];
                differ += a != b;
                inked += a > 0;
            }
        }
        EXPECT_EQ(differ, 0) << c.what;
        EXPECT_GT(inked, 10) << c.what;
    }
}

// Records every size the toolkit asks for into the set passed as user data, then allocates
// normally.
void* recording_alloc(std::size_t size, void* user) {
    static_cast<std::set<std::size_t>*>(user)->insert(size);
    return std::malloc(size);
}

void plain_free(void* p, void*) { std::free(p); }

TEST(GlyphDemand, FontFilesAreNeverCopiedAndTheAtlasInputsAreReleased) {
    ImFontAtlas& atlas = test::shared_font_atlas();
    ImGuiMemAllocFunc alloc = nullptr;
    ImGuiMemFreeFunc free = nullptr;
    void* user = nullptr;
    // The current allocator is saved so it can be restored as soon as the build returns, before
    // any assertion.
    ImGui::GetAllocatorFunctions(&alloc, &free, &user);
    std::set<std::size_t> sizes;
    ImGui::SetAllocatorFunctions(recording_alloc, plain_free, &sizes);
    const bool built = build_fonts(atlas);
    ImGui::SetAllocatorFunctions(alloc, free, user);
    ASSERT_TRUE(built);
    // The toolkit copies a file it does not own into a block of the file's size.
    const FontCandidates& files = font_candidates();
    // Any block whose size equals a font file's size counts as a copy. Files whose size cannot be
    // read are skipped.
    for (const auto* list : {&files.proportional, &files.monospace, &files.cjk, &files.symbols}) {
        for (const FontFile& file : *list) {
            std::error_code error;
            const auto size = std::filesystem::file_size(file.path, error);
            if (!error) {
                EXPECT_FALSE(sizes.contains(size)) << file.path << " was copied";
            }
        }
    }
    // After the build the atlas keeps no font configs or pixel buffers; the pixels live on in the
    // demand canvas.
    EXPECT_TRUE(atlas.ConfigData.empty());
    EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr);
    EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr);
    EXPECT_NE(demand_atlas().canvas.alpha, nullptr);
}

// A toolkit atlas with its default font, its pixels taken over by `canvas`.
struct CanvasFixture : testing::Test {
    ImFontAtlas atlas;
    AtlasCanvas canvas;
    // glyph_a is captured before adopt_atlas_pixels, because afterwards the atlas's own buffer is
    // gone.
    std::vector<std::uint8_t> glyph_a;  // the pixels of 'A' before the canvas took them
    void SetUp() override {
        atlas.AddFontDefault();
        ASSERT_TRUE(atlas.Build());
        glyph_a = pixels_of('A', atlas.TexPixelsAlpha8, atlas.TexWidth, atlas.TexHeight);
        adopt_atlas_pixels(canvas, atlas);
    }
    // Copies a glyph's rectangle row by row, rounding UVs to texels. It needs the glyph to exist
    // and the buffer to have a row stride equal to width.
    std::vector<std::uint8_t> pixels_of(ImWchar c, const std::uint8_t* pixels, int width, int height) const {
        const ImFontGlyph* g = atlas.Fonts[0]->FindGlyphNoFallback(c);
        std::vector<std::uint8_t> out;
        const int x0 = static_cast<int>(std::lround(g->U0 * width)), x1 = static_cast<int>(std::lround(g->U1 * width));
        const int y0 = static_cast<int>(std::lround(g->V0 * height)), y1 = static_cast<int>(std::lround(g->V1 * height));
        for (int y = y0; y < y1; ++y) out.insert(out.end(), pixels + y * width + x0, pixels + y * width + x1);
        return out;
    }
    std::vector<std::uint8_t> canvas_pixels_of_a() const {
        // Passing row(0) as the base relies on the canvas rows being contiguous, with a stride
        // equal to canvas.width.
        return pixels_of('A', canvas.row(0), canvas.width, canvas.height);
    }
};

TEST_F(CanvasFixture, GrowingKeepsEveryGlyphOnItsPixelsAndSpotsNeverOverlap) {
    EXPECT_EQ(canvas_pixels_of_a(), glyph_a);
    EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr);
    // Grows ahead of any reservation. The copy into the taller canvas must keep 'A' on the same
    // texels.
    grow_canvas(canvas, atlas, canvas.height + 100);  // ahead of need
    EXPECT_EQ(canvas_pixels_of_a(), glyph_a);
    struct Spot {
        CanvasSpot at;
        int w, h;
        std::uint8_t mark;
    };
    std::vector<Spot> spots;
    const int start_height = canvas.height;
    // Keeps reserving until the canvas has reached four times its height, so several growths
    // happen mid-loop.
    for (int i = 0; canvas.height < start_height * 4; ++i) {
        // For example, i = 30 gives a 12 by 20 spot.
        const int w = 5 + i % 23, h = 7 + i % 17;  // sizes vary as glyphs do
        const auto at = reserve(canvas, atlas, w, h);
        ASSERT_TRUE(at);
        // Marks run from 1 to 250 and are never 0, so a filled spot differs from untouched canvas.
        const auto mark = static_cast<std::uint8_t>(1 + i % 250);
        for (int y = 0; y < h; ++y) std::memset(canvas.row(at->y + y) + at->x, mark, w);
        spots.push_back({*at, w, h, mark});
        // Checked after every reservation, so a growth or placement that moved or cleared an
        // existing glyph is caught at once.
        ASSERT_EQ(canvas_pixels_of_a(), glyph_a) << "after " << spots.size() << " spots";
    }
    // Later spots overwrite earlier ones wherever they overlap, so any wrong mark here shows an
    // overlap.
    for (const Spot& s : spots) {
        for (int y = 0; y < s.h; ++y) {
            for (int x = 0; x < s.w; ++x) {
                ASSERT_EQ(canvas.row(s.at.y + y)[s.at.x + x], s.mark) << "overlapped";
            }
        }
    }
    // The white pixel that lines and rectangles sample stays white.
    const auto wx = static_cast<int>(atlas.TexUvWhitePixel.x * canvas.width);
    // The white pixel's UV is scaled by the grown height. Growth must therefore keep the atlas's
    // UV pointing at a white texel.
    const auto wy = static_cast<int>(atlas.TexUvWhitePixel.y * canvas.height);
    EXPECT_EQ(canvas.row(wy)[wx], 0xFF);
    // The atlas height must follow the canvas, or UVs computed later would use the old height.
    EXPECT_EQ(atlas.TexHeight, canvas.height);
}

TEST_F(CanvasFixture, UploadsCoverWhatChangedAndAFullCanvasRefuses) {
    // A freshly adopted canvas counts as resized, meaning it needs a full upload.
    EXPECT_TRUE(canvas.resized);
    mark_uploaded(canvas);
    EXPECT_FALSE(needs_upload(canvas));
    const auto at = reserve(canvas, atlas, 10, 12);
    ASSERT_TRUE(at);
    EXPECT_FALSE(canvas.resized);
    // The dirty rows must cover the reserved spot, so a partial upload includes it.
    EXPECT_LE(canvas.dirty_top, at->y);
    EXPECT_GE(canvas.dirty_bottom, at->y + 12);
    mark_uploaded(canvas);

    // Capping the height at its current value forbids any further growth.
    canvas.max_height = canvas.height;
    EXPECT_FALSE(reserve(canvas, atlas, canvas.width + 1, 4)) << "wider than the canvas";
    int placed = 0;
    while (reserve(canvas, atlas, 40, 40)) ++placed;
    EXPECT_GT(placed, 0);
    EXPECT_FALSE(canvas.resized) << "no growth past the limit";
}

}  // namespace
}  // namespace korvan
