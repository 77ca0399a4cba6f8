/*
 * Draws render_preview_panel in a headless interface and reads back named item rectangles through
 * the probe. What the panel shows follows a fixed order: an error message hides an image, an image
 * hides text, and loading shows only when there is nothing else. The tests then cover image
 * fitting and zoom, widening for long lines, marks for control bytes, the close buttons and font
 * fallback for Hebrew. PanelFixture pairs one KorvanApp with one HeadlessUi, and every draw or
 * click redraws the same pane.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <unistd.h>

#include <algorithm>

#include "gui/browser/preview_panel.hpp"
#include "gui/platform/fonts.hpp"
#include "gui/preview/preview_workers.hpp"
#include "gui/widgets/cursors.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/window/progress_views.hpp"
#include "gui_support/headless_ui.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using test::HeadlessUi;

class NullTexture : public Texture {
public:
    // A non-null id, so the panel draws the image without any real texture behind it.
    void* id() const override { return reinterpret_cast<void*>(std::uintptr_t(7)); }
};

ImagePreview image_of(std::uint32_t width, std::uint32_t height, std::string name = "pics/photo.png") {
    // kNoEntryIndex marks these images as file previews, not archive entries.
    return ImagePreview{std::make_unique<NullTexture>(), std::move(name), kNoEntryIndex, width, height};
}

// The panel in a pane the size of the display, as the target pane gives it.
void pane(KorvanApp& app) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    // The next-window position and size must be set before this window begins, or they would apply
    // to a later window.
    ScopedWindow window("##pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    render_preview_panel(app);
}

struct PanelFixture : ::testing::Test {
    KorvanApp app;
    HeadlessUi ui;
    void draw() { ui.frame([&] { pane(app); }); }
    bool has(const char* name) const { return ui.probe().has(name); }
    probe::Rect at(const char* name) const { return ui.probe().items.at(name); }
    void click(const char* name) {
        ASSERT_TRUE(has(name)) << name;
        // The click is made at the item's centre from the last frame and drawn with the same pane,
        // so it lands on the same layout.
        ui.click(at(name).center(), [&] { pane(app); });
    }
};

TEST_F(PanelFixture, ShowsLoadingThenWhatArrives) {
    app.preview_visible = true;
    draw();
    EXPECT_TRUE(has("preview.loading"));
    // With no content, the title reads "Preview", measured at font size 11.
    EXPECT_NEAR(at("preview.title").width(), measure_text("\u25A3 Preview", 11).x, 0.5f);

    app.preview.text = TextPreview{"line one\nline two", "/Users/a/notes.txt", kNoEntryIndex};
    draw();
    EXPECT_TRUE(has("preview.text"));
    EXPECT_FALSE(has("preview.loading"));
    // The title shows only the file name, not the path given.
    EXPECT_NEAR(at("preview.title").width(), measure_text("\u25A3 notes.txt", 11).x, 0.5f);

    app.preview.image = image_of(640, 480, "/Users/a/b/photo.png");
    draw();
    EXPECT_TRUE(has("preview.image")) << "an image hides a text";
    EXPECT_FALSE(has("preview.text"));
    EXPECT_NEAR(at("preview.title").width(), measure_text("\u25A3 photo.png", 11).x, 0.5f);

    app.preview.error = "File too large for preview (>20MB)";
    draw();
    EXPECT_TRUE(has("preview.message")) << "a message hides the image";
    EXPECT_FALSE(has("preview.image"));
    // The error only hides the image; the preview keeps holding it.
    EXPECT_TRUE(app.preview.image) << "the image stays held";
    const auto edges = test::glyph_edges(at("preview.message"));
    ASSERT_FALSE(edges.empty());
    // A glyph whose top edge lies more than a pixel right of its bottom edge is slanted.
    for (const auto& [top, bottom] : edges) EXPECT_GT(top.x, bottom.x + 1) << "glyphs lean right: italics";
    const auto title = test::glyph_edges(at("preview.title"));
    ASSERT_FALSE(title.empty());
    EXPECT_FLOAT_EQ(title.front().first.x, title.front().second.x) << "other labels stand upright";
}

// The scale is the smaller of area/width and area/height. For example, 100×100 in 400×300 scales
// by 3 to 300×300, 2000×500 scales by 0.2 to 400×100, and 4000×3000 scales by 0.1 to fill 400×300.
TEST(PreviewImageFit, FillsTheAreaKeepingTheAspect) {
    const struct {
        ImVec2 area;
        std::uint32_t width, height;
        ImVec2 drawn;
    } cases[] = {
        {{400, 300}, 100, 100, {300, 300}},
        {{400, 300}, 2000, 500, {400, 100}},
        {{400, 300}, 1, 0, {300, 300}},  // no height counts as 1
        {{400, 300}, 0, 5, {1, 300}},
        {{400, 300}, 4000, 3000, {400, 300}},
    };
    for (const auto& c : cases) {
        const ImVec2 drawn = fit_preview_image(c.area, c.width, c.height);
        EXPECT_FLOAT_EQ(drawn.x, c.drawn.x) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(drawn.y, c.drawn.y) << c.width << "x" << c.height;
    }
}

TEST_F(PanelFixture, ImageFillsThePaneAndOpensTheZoom) {
    app.preview_visible = true;
    app.preview.image = image_of(100, 100);
    draw();
    const probe::Rect image = at("preview.image");
    EXPECT_FLOAT_EQ(image.width(), image.height());
    // A 100×100 image grows past its own size to the pane's height while staying square.
    EXPECT_GT(image.height(), 400) << "small images are enlarged to the pane";
    EXPECT_GT(at("preview.caption").min.y, image.max.y) << "the caption sits under the image";

    ui.move_mouse(image.center());
    draw();
    EXPECT_EQ(ImGui::GetMouseCursor(), kZoomInCursor);
    click("preview.image");
    EXPECT_TRUE(app.preview.zoom_open);
    // Opening the zoom leaves the panel visible.
    EXPECT_TRUE(app.preview_visible);
}

TEST_F(PanelFixture, LongLinesWidenTheTextView) {
    app.preview.text = TextPreview{"short", "a.txt", kNoEntryIndex};
    draw();
    draw();
    const float pane_width = at("preview.text").width();
    // The assertion takes the headless display to be 1000 wide, minus the window padding on both
    // sides.
    EXPECT_NEAR(pane_width, 1000 - 2 * ImGui::GetStyle().WindowPadding.x, 1.0f) << "as wide as the pane";
    app.preview.text->content = std::string(400, 'w') + "\nnext";
    draw();
    draw();
    // The 400-character line makes the text view wider than the pane instead of wrapping.
    EXPECT_GT(at("preview.text").width(), pane_width * 2) << "the area around it scrolls sideways";
}

// The glyphs the text view drew, by line: the top edge of each glyph rounded
// down to its line of the monospace font.
std::vector<int> glyphs_per_line(const probe::Rect& text) {
    const auto edges = test::glyph_edges(text);
    std::vector<int> lines;
    if (edges.empty()) return lines;
    // Line rows are counted from the highest glyph top, not from the rectangle's edge.
    float first = edges.front().first.y;
    for (const auto& edge : edges) first = std::min(first, edge.first.y);
    const float line = font_at(12, FontFamily::Monospace)->FontSize;
    for (const auto& [top, bottom] : edges) {
        // Adding 0.25 before truncating lets a glyph whose top sits up to a quarter line above its
        // row still count in that row. For example, a top 0.9 lines down becomes 1.15 and lands in
        // row 1.
        const auto at = static_cast<std::size_t>((top.y - first) / line + 0.25f);
        // Resizing fills skipped rows with zero, so an empty line shows up as a 0 entry.
        if (lines.size() <= at) lines.resize(at + 1);
        ++lines[at];
    }
    return lines;
}

TEST_F(PanelFixture, ControlBytesShowAsMarksAndTheWholeCutIsDrawn) {
    test::TempDir dir;
    // UTF-16 text: its byte order mark is two replacement marks, then every
    // second byte a NUL.
    test::write_file(dir / "utf16.txt", std::string("\xFF\xFEH\0i\0", 6));
    // A 2 GiB sparse file: nothing but NULs, cut with its notice.
    test::write_file(dir / "sparse.txt", "");
    // Extends the file to 2 GiB without writing data, so reading it gives NULs.
    ASSERT_EQ(::truncate((dir / "sparse.txt").c_str(), off_t(2) << 30), 0);
    const std::string notice = "[Showing first 20MB of 2.0 GiB]";
    const auto shown = [&](const char* file) {
        auto result = fs_text_preview_worker(dir / file, file);
        EXPECT_TRUE(result) << result.error();
        app.preview.text = TextPreview{result->content, result->name, kNoEntryIndex};
        draw();
        draw();  // the marks' glyphs join the atlas after the first frame
        return glyphs_per_line(at("preview.text"));
    };
    // Six glyphs on one line: the two marks for the byte order mark, then H, a NUL mark, i and a
    // NUL mark.
    EXPECT_EQ(shown("utf16.txt"), std::vector<int>{6}) << "two marks, H, NUL, i, NUL";
    const std::vector<int> lines = shown("sparse.txt");
    ASSERT_EQ(lines.size(), 3u) << "the marks, an empty line, the notice";
    EXPECT_GT(lines[0], 10) << "the NULs as marks, as many as fit the view";
    // The notice draws one glyph for each character that is not a space.
    EXPECT_EQ(lines[2], std::count_if(notice.begin(), notice.end(), [](char c) { return c != ' '; }));
    ImFont* mono = font_at(12, FontFamily::Monospace);
    // Both marks must be real glyphs of the monospace font, not fallbacks.
    for (const ImWchar mark : {0x2400, 0xFFFD}) EXPECT_NE(mono->FindGlyphNoFallback(mark), nullptr) << mark;
}

// The loop shows the panel again before each click, so each button is tested on its own.
TEST_F(PanelFixture, BothButtonsCloseThePanel) {
    for (const char* button : {"preview.target", "preview.close"}) {
        app.preview_visible = true;
        draw();
        click(button);
        EXPECT_FALSE(app.preview_visible) << button;
    }
    EXPECT_LT(at("preview.hint").max.x, at("preview.close").min.x) << "the hint sits left of the close button";
    // The hint is measured at font size 9.
    EXPECT_NEAR(at("preview.hint").width(), measure_text("Ctrl+P to toggle", 9).x, 0.5f) << "the key pressed here";
}

// The text view's monospace font lacks Hebrew; the interface font has it.
TEST_F(PanelFixture, HebrewTextShowsTheGlyphsOfTheWindowsFonts) {
    const char32_t letters[] = {0x05E9, 0x05DC, 0x05D5, 0x05DD, 0x05E2};  // שלום ע
    const FontFace* interface_face = load_face(font_candidates().proportional.back());
    // Without an interface font that has Hebrew, there is nothing to fall back to, so the test is
    // skipped.
    if (interface_face == nullptr || !has_glyph(*interface_face, letters[0])) GTEST_SKIP() << "no Hebrew font";
    app.preview_visible = true;
    app.preview.text = TextPreview{"notes: \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\n", "he.txt", kNoEntryIndex};
    draw();
    draw();
    const ImFont* font = font_at(12, FontFamily::Monospace);
    for (char32_t c : letters) {
        // Finding the letters in the monospace font shows they were added from the interface face.
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << std::hex << static_cast<unsigned>(c);
    }
}

}  // namespace
}  // namespace korvan
