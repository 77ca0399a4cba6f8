/*
 * Checks the theme and the widgets: style colours taken from the palette, the switch between light
 * and dark, minimum button sizes, how buttons look under the pointer, and the glyph mapping and
 * font atlas for symbols and Hangul. The drawing tests run inside HeadlessUi, which supplies the
 * ImGui context. Items are found by the names given to probe::item, and their rectangles, painted
 * colours and clicks are checked through them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gui/platform/fonts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/fkey_bar.hpp"
#include "gui_support/headless_ui.hpp"

namespace korvan {
namespace {

// In both palettes the tint carries an alpha of 64.
TEST(Theme, SelectionTintIsAQuarterOfTheAccentInLinearLight) {
    EXPECT_EQ(selection_tint(light_palette().accent), (Rgba{0x00, 0x3e, 0x89, 64}));
    EXPECT_EQ(selection_tint(dark_palette().accent), (Rgba{0x3d, 0x2c, 0x75, 64}));
}

TEST(Theme, VisualsFollowThePaletteAndToggleBackExactly) {
    ImGuiStyle light;
    // apply_visuals writes into a local style, which later serves as the reference when the theme
    // is switched back to light.
    apply_visuals(light, false, light_palette());
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(light.Colors[ImGuiCol_WindowBg]), to_u32(light_palette().window_bg));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(light.Colors[ImGuiCol_Text]), to_u32(light_palette().text));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(light.Colors[ImGuiCol_TextSelectedBg]), IM_COL32(0x00, 0x3e, 0x89, 64));

    // HeadlessUi provides the ImGui context, and set_theme's colours are read back from
    // ImGui::GetStyle.
    test::HeadlessUi ui;
    KorvanApp app;
    set_theme(app, true);
    EXPECT_EQ(app.palette, dark_palette());
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]), IM_COL32(0x1e, 0x1e, 0x1e, 255));
    set_theme(app, false);
    EXPECT_EQ(app.palette, light_palette());
    EXPECT_FALSE(app.dark_mode);
    // Going to dark and back to light must restore every colour byte for byte, so no colour set by
    // the dark theme may remain.
    EXPECT_EQ(std::memcmp(ImGui::GetStyle().Colors, light.Colors, sizeof(light.Colors)), 0);
}

TEST(Theme, DropBorderHoverIsTheAccentInBothSets) {
    EXPECT_EQ(light_palette().drop_border_hover, light_palette().accent);
    EXPECT_EQ(dark_palette().drop_border_hover, dark_palette().accent);
}

TEST(Buttons, MinimumSizesHoldForShortLabels) {
    test::HeadlessUi ui;
    bool clicked = false;
    auto draw = [&] {
        ScopedWindow w("buttons");
        // The || keeps clicked true once any frame reports a click, because ui.click draws the
        // frame again.
        clicked = secondary_button("OK", light_palette()) || clicked;
        probe::item("secondary");
        primary_button("Go", light_palette(), {160, 32});
        probe::item("primary");
        small_button("Hide Jobs", light_palette().text_secondary);
        probe::item("small");
    };
    ui.frame(draw);
    const auto& items = ui.probe().items;
    // OK is a short label, so these are the secondary button's minimum sizes of 100 by 28. The
    // primary button takes the size passed to it.
    EXPECT_FLOAT_EQ(items.at("secondary").width(), 100);
    EXPECT_FLOAT_EQ(items.at("secondary").height(), 28);
    EXPECT_FLOAT_EQ(items.at("primary").width(), 160);
    EXPECT_FLOAT_EQ(items.at("primary").height(), 32);
    EXPECT_GE(items.at("small").height(), 24);
    ui.click(items.at("secondary").center(), draw);
    EXPECT_TRUE(clicked);
}

// Under the pointer the theme changes a button's outline, not its fill.
TEST(Buttons, HoveredButtonsKeepTheirFillAndTakeTheAccentOutline) {
    const Palette& p = light_palette();
    KorvanApp app;
    // Each case draws one button inside a fixed, undecorated 900 by 60 window at the origin, so
    // its rectangle is where the pointer later lands.
    const struct {
        const char* name;
        std::function<void()> draw;
    } cases[] = {
        {"secondary", [&] { secondary_button("Cancel", p); probe::item("secondary"); }},
        {"fkey.F5", [&] { render_fkey_bar(app); }},
    };
    for (const auto& c : cases) {
        test::HeadlessUi ui;
        const auto draw = [&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({900, 60});
            ScopedWindow w("buttons", nullptr, ImGuiWindowFlags_NoDecoration);
            c.draw();
        };
        ui.frame(draw);
        const probe::Rect button = ui.probe().items.at(c.name);
        // Without the pointer on it, the button shows its fill and its border colour, and the
        // accent appears nowhere in its rectangle.
        EXPECT_TRUE(test::painted(button, to_u32(p.button_bg))) << c.name;
        EXPECT_TRUE(test::painted(button, to_u32(p.button_border))) << c.name;
        EXPECT_FALSE(test::painted(button, to_u32(p.accent))) << c.name;

        // After the move, two frames are drawn before the check. Throughout, the fill must never
        // turn to hover_bg.
        ui.move_mouse(button.center());
        ui.frame(draw);
        ui.frame(draw);
        EXPECT_TRUE(test::painted(button, to_u32(p.button_bg))) << c.name << ": the fill stays button_bg";
        EXPECT_FALSE(test::painted(button, to_u32(p.hover_bg))) << c.name;
        EXPECT_TRUE(test::painted(button, to_u32(p.accent))) << c.name << ": the outline turns to the accent";
    }
}

TEST(Glyphs, AstralSymbolsMapToBakedPrivateUseGlyphs) {
    EXPECT_EQ(display_text("plain text"), "plain text");
    // Astral symbols and the variation selector are replaced, while the check mark, which lies
    // outside the astral planes, passes through unchanged.
    const std::string shown = display_text("📦 Open ⚠️ ✓");
    EXPECT_EQ(shown.find("\xF0"), std::string::npos);    // no four-byte sequence left
    EXPECT_EQ(shown.find("\xEF\xB8\x8F"), std::string::npos);  // no variation selector
    EXPECT_NE(shown.find("\xE2\x9C\x93"), std::string::npos);  // ✓ kept
    EXPECT_EQ(display_text("🦀"), "\xEF\xBF\xBD");  // unknown astral: U+FFFD

    // Every symbol of the texts has a glyph at every size the views use.
    test::HeadlessUi ui;
    std::vector<ImWchar> wanted;
    // The wanted list holds every code point the astral symbols are drawn as, plus every code
    // point in symbol_ranges, read as inclusive pairs until a zero.
    for (const AstralGlyph& g : astral_glyphs()) wanted.push_back(g.drawn_as);
    for (const ImWchar* r = symbol_ranges(); r[0] != 0; r += 2) {
        for (unsigned c = r[0]; c <= r[1]; ++c) wanted.push_back(static_cast<ImWchar>(c));
    }
    // Every one of them must be baked at each size the views use, found without falling back to
    // another glyph.
    for (float size : {10.0f, 12.0f, 13.0f, 16.0f, 24.0f}) {
        ImFont* font = font_at(size);
        for (ImWchar c : wanted) EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << size << " U+" << std::hex << c;
    }
}

TEST(Glyphs, HangulIsDrawnAtTheScaleOfTheLatinText) {
    test::HeadlessUi ui;
    const float sizes[] = {12.0f, 13.0f, 16.0f};
    // The syllable joins each font's atlas once a text holding it is drawn.
    ui.frame([&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({600, 400});
        ScopedWindow window("glyphs");
        for (float size : sizes) {
            ScopedFont font(font_at(size));
            ImGui::TextUnformatted("\xED\x95\x9C M");  // 한
        }
    });
    for (float size : sizes) {
        ImFont* font = font_at(size);
        const ImFontGlyph* hangul = font->FindGlyphNoFallback(0xD55C);
        const ImFontGlyph* latin = font->FindGlyphNoFallback('M');
        // Without a CJK font the syllable has no glyph, so the test is skipped rather than failed.
        if (hangul == nullptr || latin == nullptr) GTEST_SKIP() << "no CJK font installed";
        // A Hangul syllable is one em wide; a Latin M a little less (0.86 em in DejaVu Sans).
        EXPECT_GT(hangul->AdvanceX, latin->AdvanceX) << size;
        // The advance must lie strictly between the M's advance and 1.3 times it, so a Hangul
        // glyph scaled apart from the Latin text fails.
        EXPECT_LT(hangul->AdvanceX, latin->AdvanceX * 1.3f) << size;
    }
}

}  // namespace
}  // namespace korvan
