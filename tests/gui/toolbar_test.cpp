// The toolbar through headless frames of the whole window.
#include <gtest/gtest.h>

#include <imgui.h>

#include "gui/core/startup.hpp"
#include "gui/widgets/theme.hpp"
#include "gui_support/fake_platform.hpp"
#include "gui_support/headless_ui.hpp"
#include "jobs_harness.hpp"

namespace korvan {
namespace {

using test::HeadlessUi;

// Frames of the whole window around one application value.
struct Window {
    // Both members are references, so a Window must not outlive the HeadlessUi or the application
    // it was built from.
    HeadlessUi& ui;
    KorvanApp& app;

    // A missing item fails the test, but an empty rectangle is still returned so that the other
    // checks keep running.
    probe::Rect at(const std::string& name) {
        EXPECT_TRUE(ui.probe().has(name)) << name;
        return ui.probe().has(name) ? ui.probe().items.at(name) : probe::Rect{};
    }
    void click(const std::string& name) {
        // A frame is drawn before each click so the probe holds positions for this application's
        // current state, not for whatever was drawn before.
        ui.app_frame(app);
        ui.click_app(at(name).center(), app);
    }
};

// Browsing with one entry, a path and a file count is the least state the archive-dependent
// buttons need before they act.
void open_archive(KorvanApp& app) {
    state::Browsing browsing;
    browsing.entries = {test::file_entry("a.txt", 3, 3, 0)};
    app.state = std::move(browsing);
    app.archive_path = "/data/photos.zip";
    app.total_files = 1;
}

// The members are built in the order they are declared: the reference app binds to h.app, so h
// must come before it, and window needs both ui and app.
struct Toolbar : ::testing::Test {
    HeadlessUi ui;
    test::FakePlatform os;
    test::JobHarness h;
    KorvanApp& app = h.app;
    Window window{ui, app};

    Toolbar() {
        // The fake platform is installed, and a first frame is drawn, before any test body runs,
        // so at() has probe rectangles from the start.
        app.seams.platform = &os;
        ui.app_frame(app);
    }
    probe::Rect at(const std::string& name) { return window.at(name); }
    void click(const std::string& name) { window.click(name); }
};

// ui and os are shared by every case, but each case gets a new JobHarness so that no state, dialog
// request or queued job carries over into the next case.
TEST(ToolbarButtons, WorkOnlyWithAnArchiveBesideAddAndThePaneSwitch) {
    HeadlessUi ui;
    test::FakePlatform os;
    struct Case {
        const char* button;
        bool with_archive;
        std::size_t state;  // AppState index after the click
        bool dialog;        // CompressFiles requested
        bool right_pane;
    };
    // These are indices into the AppState variant, compared with app.state.index().
    constexpr std::size_t kDropZone = 0, kBrowsing = 2, kExtracting = 3, kTesting = 9;
    const Case cases[] = {
        {"toolbar.add", false, kDropZone, true, false},      {"toolbar.add", true, kBrowsing, true, false},
        {"toolbar.extract", false, kDropZone, false, false}, {"toolbar.extract", true, kExtracting, false, false},
        {"toolbar.test", false, kDropZone, false, false},    {"toolbar.test", true, kTesting, false, false},
        {"toolbar.view", false, kDropZone, false, false},    {"toolbar.view", true, kBrowsing, false, true},
        {"toolbar.share", false, kDropZone, false, false},   {"toolbar.share", true, kBrowsing, false, false},
        {"toolbar.pane", false, kDropZone, false, true},
    };
    for (const Case& c : cases) {
        test::JobHarness fresh;
        fresh.app.seams.platform = &os;
        if (c.with_archive) open_archive(fresh.app);
        // The temporary Window draws a frame of fresh.app and then clicks the named button.
        Window{ui, fresh.app}.click(c.button);
        const KorvanApp& app = fresh.app;
        const std::string label = std::string(c.button) + (c.with_archive ? " with archive" : "");
        EXPECT_EQ(app.state.index(), c.state) << label;
        EXPECT_EQ(app.pending_dialog.has_value(), c.dialog) << label;
        EXPECT_EQ(app.right_pane_focused, c.right_pane) << label;
        // Only Extract and Test queue a job. For example, "toolbar.extract" with an archive
        // expects index 3 and one queued job, and without an archive it stays at index 0 with
        // nothing queued.
        const bool job = c.state == kExtracting || c.state == kTesting;
        EXPECT_EQ(fresh.queued.size(), job ? 1u : 0u) << label;
    }
}

TEST_F(Toolbar, RowIsCentredAndTheRightGroupHugsTheRightEdge) {
    // The toolbar panel spans y 28..80 with margins 16 x 10.
    for (const char* name : {"toolbar.pane", "toolbar.add", "toolbar.share", "toolbar.theme", "toolbar.search"}) {
        // The panel spans y 28 to 80, so every item is centred on y 54, with one point of
        // tolerance.
        EXPECT_NEAR(at(name).center().y, 54, 1) << name;
    }
    EXPECT_FLOAT_EQ(at("toolbar.add").width(), 60);
    EXPECT_FLOAT_EQ(at("toolbar.add").height(), 48);
    // The gaps between items: 20 between the pane switch and Add, and 10 between Add and Extract.
    EXPECT_FLOAT_EQ(at("toolbar.add").min.x, at("toolbar.pane").max.x + 20);
    EXPECT_FLOAT_EQ(at("toolbar.extract").min.x, at("toolbar.add").max.x + 10);
    // The theme button's right edge is at 1000 - 16 - 10 = 974.
    EXPECT_FLOAT_EQ(at("toolbar.theme").max.x, 1000 - 16 - 10);
    EXPECT_FLOAT_EQ(at("toolbar.search").width(), 180);
    // The search field is 180 wide and ends 8 before the theme button, and its icon lies wholly to
    // its left.
    EXPECT_FLOAT_EQ(at("toolbar.search").max.x, at("toolbar.theme").min.x - 8);
    EXPECT_LT(at("toolbar.search_icon").max.x, at("toolbar.search").min.x);
}

// At the window's minimum size, with either pane label and either theme glyph.
TEST(ToolbarAtMinimumSize, NoItemRunsIntoAnother) {
    // 700 by 480 is the smallest window size.
    HeadlessUi ui({700, 480});
    apply_start_style(ImGui::GetStyle());  // the window's paddings widen the buttons
    // The names are listed in left-to-right order, so checking each neighbouring pair proves that
    // no item in the row overlaps another.
    const char* names[] = {"toolbar.pane",  "toolbar.add",   "toolbar.extract",     "toolbar.test", "toolbar.view",
                           "toolbar.share", "toolbar.search_icon", "toolbar.search", "toolbar.theme"};
    // Both loops are needed because the pane label and the theme glyph change widths, which gives
    // four layouts to check.
    for (const bool files_pane : {false, true}) {
        for (const bool dark : {false, true}) {
            test::JobHarness h;
            open_archive(h.app);
            h.app.right_pane_focused = files_pane;
            if (dark) set_theme(h.app, true);
            ui.app_frame(h.app);
            Window window{ui, h.app};
            // The bound i + 1 < size keeps the pair check from reading past the last name.
            for (std::size_t i = 0; i + 1 < std::size(names); ++i) {
                EXPECT_LE(window.at(names[i]).max.x, window.at(names[i + 1]).min.x)
                    << names[i] << " and " << names[i + 1] << (files_pane ? ", files pane" : "") << (dark ? ", dark" : "");
            }
            // The theme button must end at 700 - 16 = 684 or earlier.
            EXPECT_LE(window.at("toolbar.theme").max.x, 700 - 16) << "inside the panel's margin";
        }
    }
}

TEST_F(Toolbar, SearchTextStaysAcrossPaneAndThemeSwitches) {
    // The field has to be focused by a click before typed characters will reach it.
    click("toolbar.search");
    // GetIO must refer to the headless context; the queued characters are taken in on the next
    // frame.
    ImGui::SetCurrentContext(ui.context());
    ImGui::GetIO().AddInputCharactersUTF8("report");
    ui.app_frame(app);
    EXPECT_EQ(app.search_text, "report");

    // Each click draws a new frame first, so these clicks hit the buttons where they sit after the
    // previous switch.
    click("toolbar.pane");
    click("toolbar.theme");
    EXPECT_TRUE(app.right_pane_focused);
    EXPECT_TRUE(app.dark_mode);
    EXPECT_EQ(app.palette, dark_palette());
    EXPECT_EQ(app.search_text, "report");
    // A second click on the theme button switches back to the light palette.
    click("toolbar.theme");
    EXPECT_EQ(app.palette, light_palette());
}

}  // namespace
}  // namespace korvan
