#include <gtest/gtest.h>

#include <imgui.h>

#include "gui/widgets/theme.hpp"
#include "gui/window/progress_views.hpp"
#include "gui/window/zoom_overlay.hpp"
#include "gui_support/headless_ui.hpp"

namespace korvan {
namespace {

using test::HeadlessUi;

class NullTexture : public Texture {
public:
    // A fixed non-zero handle lets the image be drawn without any real texture behind it.
    void* id() const override { return reinterpret_cast<void*>(std::uintptr_t(9)); }
};

struct ZoomFixture : ::testing::Test {
    KorvanApp app;
    HeadlessUi ui;
    ZoomFixture() {
        // A 640 by 480 image, with the zoom already open.
        app.preview.image = ImagePreview{std::make_unique<NullTexture>(), "docs/img/photo.png", 3, 640, 480};
        app.preview.zoom_open = true;
    }
    void draw() { ui.frame([&] { render_zoom_overlay(app); }); }
    probe::Rect at(const char* name) const { return ui.probe().items.at(name); }
    void click(ImVec2 where) { ui.click(where, [&] { render_zoom_overlay(app); }); }
    // The colour of the first vertex the frame drew: the backdrop's.
    static ImU32 backdrop_colour() {
        const ImDrawData* data = ImGui::GetDrawData();
        // Empty command lists are skipped, and 0 is returned when nothing was drawn.
        for (int l = 0; l < data->CmdListsCount; ++l) {
            if (data->CmdLists[l]->VtxBuffer.Size > 0) return data->CmdLists[l]->VtxBuffer[0].col;
        }
        return 0;
    }
};

TEST(ZoomFit, ImageBoxAndCentre) {
    const struct {
        std::uint32_t width, height;
        ImVec2 size;
    } cases[] = {{1000, 500, {880, 440}}, {100, 400, {120, 480}}, {880, 480, {880, 480}}, {5, 0, {880, 176}}};
    for (const auto& c : cases) {
        const ImRect rect = zoom_image_rect({1000, 640}, c.width, c.height);
        EXPECT_FLOAT_EQ(rect.GetWidth(), c.size.x) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(rect.GetHeight(), c.size.y) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(rect.GetCenter().x, 500);
        EXPECT_FLOAT_EQ(rect.GetCenter().y, 300) << "20 points above the window's centre";
    }
}

TEST(ZoomColours, TextGreysMultipliedInLinearLight) {
    const struct {
        std::uint8_t grey;
        float factor;
        Rgba want;
    } cases[] = {{200, 0.7f, {170, 170, 170, 179}}, {40, 0.7f, {33, 33, 33, 179}},
                 {200, 0.8f, {181, 181, 181, 204}}, {40, 0.8f, {35, 35, 35, 204}}};
    for (const auto& c : cases) EXPECT_EQ(multiply_linear({c.grey, c.grey, c.grey, 255}, c.factor), c.want);
}

TEST_F(ZoomFixture, CaptionAndBackdrops) {
    draw();
    EXPECT_NEAR(at("zoom.name").width(), measure_text("photo.png", 11).x, 0.5f);
    EXPECT_NEAR(at("zoom.size").width(), measure_text("  640x480", 10).x, 0.5f);
    // The size text ends before the backdrop toggles, and the toggles end before the close button,
    // whose right edge is at 984.
    EXPECT_LT(at("zoom.size").max.x, at("zoom.Dark").min.x);
    EXPECT_LT(at("zoom.Check").max.x, at("zoom.close").min.x);
    EXPECT_NEAR(at("zoom.close").max.x, 1000 - 16, 0.5f);
    EXPECT_EQ(backdrop_colour(), IM_COL32(21, 21, 21, 240)) << "dark: 20, 20, 20, 240 premultiplied";

    click(at("zoom.Light").center());
    // zoom_background 1 is the light backdrop, 2 is the checker pattern, and the default 0 is
    // dark.
    EXPECT_EQ(app.preview.zoom_background, 1);
    EXPECT_TRUE(app.preview.zoom_open) << "a toggle is not a click on the backdrop";
    draw();
    EXPECT_EQ(backdrop_colour(), IM_COL32(250, 250, 250, 240));
    const probe::Rect name = at("zoom.name");
    bool dark_text = false;
    for (const auto& [pos, colour] : test::vertices_in(name.min, name.max)) dark_text |= colour == IM_COL32(40, 40, 40, 255);
    EXPECT_TRUE(dark_text) << "texts turn dark grey on the light backdrop";

    click(at("zoom.Check").center());
    EXPECT_EQ(app.preview.zoom_background, 2);
    draw();
    const probe::Rect image = at("zoom.image");
    int squares = 0;
    bool first_is_light = false;
    for (const auto& [pos, colour] : test::vertices_in({0, 0}, {1000, 600})) {  // above the bar, whose texts are grey
        // Only vertices in the checker's two greys are counted as squares.
        if (colour != IM_COL32(200, 200, 200, 255) && colour != IM_COL32(160, 160, 160, 255)) continue;
        ++squares;
        EXPECT_TRUE(pos.x >= image.min.x && pos.x <= image.max.x && pos.y >= image.min.y && pos.y <= image.max.y)
            << "no square extends past the image";
        if (pos.x == image.min.x && pos.y == image.min.y) first_is_light = colour == IM_COL32(200, 200, 200, 255);
    }
    EXPECT_GT(squares, 100);
    // The square at the image's top-left corner is the light one.
    EXPECT_TRUE(first_is_light);
}

TEST_F(ZoomFixture, ClosesByButtonBackdropImageOrLosingTheImage) {
    for (const char* where : {"zoom.close", "zoom.backdrop", "zoom.image"}) {
        // The overlay is reopened before each way of closing is tried.
        app.preview.zoom_open = true;
        draw();
        click(at(where).center());
        EXPECT_FALSE(app.preview.zoom_open) << where;
    }
    app.preview.zoom_open = true;
    // Losing the image closes the overlay during the next draw, without any click.
    app.preview.image.reset();
    draw();
    EXPECT_FALSE(app.preview.zoom_open);
    EXPECT_EQ(app.preview.zoom_background, 0) << "the backdrop choice lasts";
}

}  // namespace
}  // namespace korvan
