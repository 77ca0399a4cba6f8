// The Browsing screen in headless frames: the split and its divider, rows
// under the mouse, the keys beside a focused text field, and names that look
// like toolkit markup.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>

#include "gui/browser/dual_pane.hpp"
#include "gui/widgets/keys.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/window/central_view.hpp"
#include "gui_support/fake_platform.hpp"
#include "gui_support/headless_ui.hpp"
#include "support/kept_names.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::HeadlessUi;

// Each case lays out an area from x 10 to 10 + width and from y 20 to 400, so every pane is 380
// tall. The divider is 6 wide, and the left pane takes ratio times what remains, with a floor of
// 120. For example, 506 leaves 500, and 0.2 of that is 100, which is raised to 120, leaving 380 on
// the right. At 206 both panes keep 120, so 246 is drawn. A NaN ratio splits as 0.5 does.
TEST(SplitPanes, WidthsFloorsAndOverflow) {
    struct Case {
        float width, ratio;
        float left, right;
    };
    const Case cases[] = {
        {1006, 0.5f, 500, 500},  // the panes and the divider fill the area exactly
        {506, 0.2f, 120, 380},   // 0.2 of 500 is raised to 120
        {206, 0.5f, 120, 120},   // narrower than 246: the right pane reaches past the edge
        {1006, NAN, 500, 500},
    };
    for (const auto& c : cases) {
        const PaneRects panes = split_panes(ImRect({10, 20}, {10 + c.width, 400}), c.ratio);
        EXPECT_FLOAT_EQ(panes.left.GetWidth(), c.left) << c.width;
        EXPECT_FLOAT_EQ(panes.divider.Min.x, panes.left.Max.x);
        EXPECT_FLOAT_EQ(panes.divider.GetWidth(), 6);
        EXPECT_FLOAT_EQ(panes.right.Min.x, panes.divider.Max.x);
        EXPECT_FLOAT_EQ(panes.right.GetWidth(), c.right) << c.width;
        EXPECT_FLOAT_EQ(panes.right.GetHeight(), 380);
    }
}

// The first two arguments add up and are divided by the third, then kept within 0.2 to 0.8: (120 +
// 10) / 500 gives 0.26. An infinite or NaN move, or a zero-wide area, returns the last argument
// unchanged.
TEST(SplitPanes, DraggedRatioStaysFiniteAndInRange) {
    EXPECT_FLOAT_EQ(dragged_split_ratio(120, 10, 500, 0.2f), 0.26f);
    EXPECT_FLOAT_EQ(dragged_split_ratio(250, -1e30f, 500, 0.5f), 0.2f);
    EXPECT_FLOAT_EQ(dragged_split_ratio(250, 1e30f, 500, 0.5f), 0.8f);
    EXPECT_FLOAT_EQ(dragged_split_ratio(120, INFINITY, 500, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(dragged_split_ratio(120, 5, 0, 0.4f), 0.4f);     // a zero-wide area
    EXPECT_FLOAT_EQ(dragged_split_ratio(120, 5, -6, 0.4f), 0.2f);    // narrower than the divider
    EXPECT_FLOAT_EQ(dragged_split_ratio(120, NAN, 500, 0.4f), 0.4f);
}

// Builds one listing entry whose index is its place in the archive's own order, not its row on
// screen. Every entry gets size 5.
EntryInfo entry(std::string name, std::size_t index, bool is_dir = false) {
    EntryInfo e;
    e.name = test::kept_name(name);
    e.index = index;
    e.is_dir = is_dir;
    e.size = 5;
    return e;
}

// The fake platform replaces the real one, so opened files show up in os.calls. The spawn seam
// drops its task, so no background work runs during a test.
struct BrowserFixture : ::testing::Test {
    test::TempDir dir;
    test::FakePlatform os;
    KorvanApp app;
    HeadlessUi ui;

    BrowserFixture() {
        os.base = dir / "work";
        app.seams.platform = &os;
        app.seams.spawn = [](std::function<void()>) {};
        app.archive_path = dir / "a.zip";
        // Rows: 0 parent, 1 docs (made up), 2 "%n", 3 "a%sb##c", 4 "a%sb##d".
        browse({entry("a%sb##c", 0), entry("docs/x.txt", 1), entry("a%sb##d", 2), entry("%n", 3)});
    }
    // The two braced fields start empty, so each call also clears any selection left from before.
    void browse(std::vector<EntryInfo> entries) { app.state = state::Browsing{std::move(entries), {}, {}}; }
    // Returns a copy, and throws if the state is no longer Browsing.
    std::set<std::size_t> selected() { return std::get<state::Browsing>(app.state).selected; }
    // A missing row is recorded as a failure and returns (-1, -1), so the click that follows lands
    // off-screen and does not throw from at().
    ImVec2 row(std::size_t r) {
        const std::string name = "entries.row" + std::to_string(r);
        EXPECT_TRUE(ui.probe().has(name)) << name;
        if (!ui.probe().has(name)) return {-1, -1};
        const probe::Rect rect = ui.probe().items.at(name);
        return {rect.min.x + 60, rect.center().y};  // on the name, clear of the column borders
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) ui.app_frame(app);
    }
    // Hover, press and release each get their own frame, so the toolkit sees the mouse over the
    // row before the button goes down and then a full click. With ctrl, the modifier is held from
    // the key press onward.
    void click(ImVec2 at, bool ctrl = false) {
        ui.move_mouse(at);
        frames();
        if (ctrl) ui.press(key::A, true);  // a key with no meaning here carries the modifier
        ui.hold_mouse(true);
        frames();
        ui.hold_mouse(false);
        frames();
    }
    // One half-second frame lets more time pass than the toolkit's default double-click interval,
    // so the next click counts as a single click. The frame time then goes back to 60 frames a
    // second.
    void wait_out_double_click() {
        ui.set_frame_time(0.5f);
        frames();
        ui.set_frame_time(1.0f / 60.0f);
    }
};

// Two frames let the layout settle. 497 + 6 + 497 makes a 1000-wide area at ratio 0.5. Rows 0 to 4
// are the parent row plus the four entries, and they are spaced 20 apart.
TEST_F(BrowserFixture, PanesRowsAndHeader) {
    frames(2);
    const auto& probe = ui.probe();
    ASSERT_TRUE(probe.has("pane.left"));
    EXPECT_FLOAT_EQ(probe.items.at("pane.left").width(), 497);
    EXPECT_FLOAT_EQ(probe.items.at("pane.right").width(), 497);
    EXPECT_FLOAT_EQ(probe.items.at("pane.divider").width(), 6);
    for (std::size_t r = 0; r < 5; ++r) EXPECT_TRUE(probe.has("entries.row" + std::to_string(r))) << r;
    EXPECT_FALSE(probe.has("entries.row5"));
    EXPECT_NEAR(probe.items.at("entries.row2").min.y - probe.items.at("entries.row1").min.y, 20, 0.5f);
    EXPECT_TRUE(probe.has("entries.name_header"));
}

TEST_F(BrowserFixture, ClicksSelectToggleAndEnter) {
    frames(2);
    // Row 4 shows "a%sb##d", whose entry index is 2, so the selection holds archive indices while
    // list_cursor holds the row.
    click(row(4));
    EXPECT_EQ(selected(), std::set<std::size_t>{2});  // "a%sb##d", not its look-alike
    EXPECT_EQ(app.list_cursor, 4u);
    EXPECT_TRUE(app.preview_visible);
    wait_out_double_click();
    // A ctrl-click on row 3, which is entry index 0, adds it to the selection. The next ctrl-click
    // on the same row takes it out again.
    click(row(3), true);
    EXPECT_EQ(selected(), (std::set<std::size_t>{0, 2}));
    wait_out_double_click();
    app.preview_visible = false;
    click(row(3), true);
    EXPECT_EQ(selected(), std::set<std::size_t>{2});
    EXPECT_TRUE(app.preview_visible);  // removed from the selection, still previewed
    wait_out_double_click();

    // Set beforehand to show that a click in the list takes focus back from the right pane.
    app.right_pane_focused = true;
    click(row(1));  // a made-up folder: the cursor moves, the selection stays
    EXPECT_EQ(app.list_cursor, 1u);
    EXPECT_FALSE(app.right_pane_focused);
    EXPECT_EQ(selected(), std::set<std::size_t>{2});
    click(row(1));  // the second click makes a double click
    EXPECT_EQ(app.browse_prefix, "docs/");
    // Entering a folder clears the cursor rather than keeping a row number from the old listing.
    EXPECT_FALSE(app.list_cursor);
    // One frame draws the new listing, so row 0 below is its parent row.
    frames();
    wait_out_double_click();
    click(row(0));  // one click on the parent row is enough
    EXPECT_EQ(app.browse_prefix, "");
}

// A real archive is written to the app's archive path so the double-clicked entry can be
// extracted. The platform is then asked once to open it, from a folder under the fake base.
TEST_F(BrowserFixture, DoubleClickOnAFileOpensIt) {
    test::ZipBuilder zip;
    zip.add({.name = "readme.txt", .data = "read me"});
    test::write_file(dir / "a.zip", zip.bytes());
    browse({entry("readme.txt", 0)});
    frames(2);
    click(row(1));
    click(row(1));
    ASSERT_EQ(os.calls.size(), 1u);
    EXPECT_EQ(os.calls[0].argv.back(), (os.base / "korvan_view" / "readme.txt").native());
}

// The draw function runs the app's key handling beside a separate window holding a text field. The
// buffer is static so its text lasts across frames. The two frames before the click give the field
// a place to click on.
TEST_F(BrowserFixture, KeysWaitWhileATextFieldHasTheKeyboard) {
    std::string text;
    const auto draw = [&] {
        FrameIo io;
        update(app, io);
        ImGui::SetNextWindowPos({600, 300});
        ScopedWindow window("##search_test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        static char buffer[64] = {};
        ImGui::InputText("##query", buffer, sizeof buffer);
        probe::item("test.query");
    };
    ui.frame(draw);
    ui.frame(draw);
    ui.click(ui.probe().items.at("test.query").center(), draw);
    app.list_cursor = 1;  // the made-up folder docs
    // Enter comes last: it also ends the field's editing.
    for (int key : {key::Space, key::Down, key::Backspace, key::Enter}) {
        ui.press(key);
        ui.frame(draw);
        ui.frame(draw);
        EXPECT_EQ(app.browse_prefix, "") << key;
        EXPECT_EQ(app.list_cursor, 1u) << key;
    }
    // Once the field loses the keyboard, the same Space key opens the folder under the cursor.
    ui.click({300, 600}, draw);  // away from the field
    ui.press(key::Space);
    ui.frame(draw);
    EXPECT_EQ(app.browse_prefix, "docs/");
}

// 300 files and the parent row make rows 0 to 300. Right moves the cursor to the last row and Left
// back to the first. Three frames let the list scroll before the probe looks for the row.
TEST_F(BrowserFixture, AKeyMoveScrollsItsRowIntoView) {
    std::vector<EntryInfo> many;
    for (std::size_t i = 0; i < 300; ++i) many.push_back(entry("file" + std::to_string(1000 + i), i));
    browse(std::move(many));
    frames(2);
    EXPECT_FALSE(ui.probe().has("entries.row300"));
    ui.press(key::Right);
    frames(3);
    EXPECT_EQ(app.list_cursor, 300u);
    EXPECT_TRUE(ui.probe().has("entries.row300"));
    ui.press(key::Left);
    frames(3);
    EXPECT_TRUE(ui.probe().has("entries.row0"));
}

TEST_F(BrowserFixture, DividerDragsTheSplitAndShowsTheResizeCursor) {
    frames(2);
    const ImVec2 grip = ui.probe().items.at("pane.divider").center();
    ui.move_mouse(grip);
    ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
    // This frame is drawn by hand so the mouse cursor is read while the divider is hovered, in the
    // same frame.
    ui.frame([&] {
        FrameIo io;
        update(app, io);
        cursor = ImGui::GetMouseCursor();
    });
    EXPECT_EQ(cursor, ImGuiMouseCursor_ResizeEW);
    ui.hold_mouse(true);
    frames();
    ui.move_mouse({grip.x + 100, grip.y});
    frames();
    ui.hold_mouse(false);
    frames();
    // A 100-pixel drag moves the left edge from 497 to 597 out of the 994 left for the panes.
    EXPECT_NEAR(app.split_ratio, (497 + 100.0f) / 994, 1e-4);
    ui.hold_mouse(true);
    frames();
    // Dragging far past the window's edge stops at the 0.8 upper bound.
    ui.move_mouse({5000, grip.y});
    frames();
    ui.hold_mouse(false);
    frames();
    EXPECT_FLOAT_EQ(app.split_ratio, 0.8f);
}

// The central panel is drawn straight into a full-screen window with false as its second argument.
// In this case only the entries table appears, without the split panes.
TEST_F(BrowserFixture, BrowsingEnteredLateShowsTheListAlone) {
    ui.frame([&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ScopedWindow window("##central", nullptr, ImGuiWindowFlags_NoDecoration);
        render_central_panel(app, false);
    });
    EXPECT_TRUE(ui.probe().has("entries.table"));
    EXPECT_FALSE(ui.probe().has("pane.left"));
}

}  // namespace
}  // namespace korvan
