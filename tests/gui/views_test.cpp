/*
 * Drives the central panel and the toast views through headless frames, reading item rectangles
 * from the probe and the state a click leaves on KorvanApp. ViewFixture gives the app a fake
 * platform, a clock the tests move by hand, and a spawn seam that drops the work it is given, so a
 * click can never start a real job. Its click helper needs a frame drawn first, because it looks
 * up the item's rectangle from the last frame before clicking it. The toast tests call
 * layout_toasts directly for geometry and colours, and call render_toasts for expiry measured
 * against the fixture clock.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>

#include "gui/core/toasts.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/window/central_view.hpp"
#include "gui/window/toast_view.hpp"
#include "gui_support/fake_platform.hpp"
#include "gui_support/headless_ui.hpp"

namespace korvan {
namespace {

using namespace std::chrono_literals;
using test::HeadlessUi;

struct ViewFixture : ::testing::Test {
    test::FakePlatform os;
    KorvanApp app;
    // The now seam captures this and reads clock on every call, so advancing clock moves the
    // application's time.
    Instant clock = Clock::now();

    ViewFixture() {
        app.seams.platform = &os;
        app.seams.now = [this] { return clock; };
        // The spawned function is dropped without being run, so no click in these tests runs a
        // job.
        app.seams.spawn = [](std::function<void()>) {};
    }
    void draw(HeadlessUi& ui) {
        ui.frame([&] { test::central_panel(app); });
    }
    void click(HeadlessUi& ui, const char* name) {
        // An ASSERT inside this helper ends only the helper, so the test body goes on running
        // after a missing item.
        ASSERT_TRUE(ui.probe().has(name)) << name;
        ui.click(ui.probe().items.at(name).center(), [&] { test::central_panel(app); });
    }
};

TEST_F(ViewFixture, DropBoxWidthFollowsTheCentralArea) {
    // Worked values: a 250-wide area gives a 220 box and a 400-wide area gives 320, while the box
    // stops growing at 380.
    for (const auto& [width, box] : {std::pair{250.0f, 220.0f}, {400.0f, 320.0f}, {1000.0f, 380.0f}}) {
        HeadlessUi ui({width, 640});
        draw(ui);
        ASSERT_TRUE(ui.probe().has("drop.box"));
        const auto rect = ui.probe().items.at("drop.box");
        EXPECT_FLOAT_EQ(rect.width(), box) << width;
        EXPECT_FLOAT_EQ(rect.height(), 100);
        EXPECT_NEAR(rect.center().x, width / 2, 1.0f);
    }
}

TEST_F(ViewFixture, DropZoneButtonsLeaveARequest) {
    HeadlessUi ui;
    draw(ui);
    // Each drop-zone button only leaves a request in pending_dialog.
    click(ui, "drop.row0");
    ASSERT_TRUE(app.pending_dialog);
    EXPECT_TRUE(std::holds_alternative<dialog::CompressFiles>(*app.pending_dialog));
    click(ui, "drop.row1");  // replaces the waiting request
    EXPECT_TRUE(std::holds_alternative<dialog::OpenArchives>(*app.pending_dialog));

    // The request is cleared so it can be seen that a click on the box itself requests nothing.
    app.pending_dialog.reset();
    click(ui, "drop.box");
    EXPECT_FALSE(app.pending_dialog);
    click(ui, "drop.open0");
    ASSERT_TRUE(app.pending_dialog);
    EXPECT_TRUE(std::holds_alternative<dialog::OpenArchives>(*app.pending_dialog));
    // Opening is only requested; the state stays at DropZone until the dialog is handled.
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
}

TEST_F(ViewFixture, ProgressBarIsClampedAndFilledByShare) {
    struct Case {
        float width;
        std::uint64_t total;
        std::size_t done;
        float bar;
        // For example, the 250-wide case gets a 200-wide bar, and 5 of 10 gives a fill 100 wide.
        float fill;  // share of the bar; 0: no fill drawn
    };
    const Case cases[] = {
        {250, 10, 5, 200, 0.5f}, {1000, 10, 0, 360, 0}, {400, 0, 3, 320, 0}, {1000, 4, 9, 360, 1},
    };
    for (const auto& c : cases) {
        HeadlessUi ui({c.width, 640});
        app.state = state::Testing{};
        app.total_files = c.total;
        app.progress.store(c.done);
        draw(ui);
        const auto bar = ui.probe().items.at("job.bar");
        EXPECT_FLOAT_EQ(bar.width(), c.bar) << c.width;
        EXPECT_FLOAT_EQ(bar.height(), 8);
        EXPECT_EQ(ui.probe().has("job.bar_fill"), c.fill > 0) << c.width;
        if (c.fill > 0) {
            EXPECT_FLOAT_EQ(ui.probe().items.at("job.bar_fill").width(), c.bar * c.fill);
        }
        EXPECT_FLOAT_EQ(ui.probe().items.at("job.glyph").width(), 48);
    }
}

TEST_F(ViewFixture, JobViewsAskForFrames) {
    for (AppState s : {AppState(state::Extracting{}), AppState(state::Testing{}), AppState(state::Compressing{}),
                       AppState(state::Editing{})}) {
        HeadlessUi ui;
        app.state = s;
        FrameIo io = ui.app_frame(app);
        // Each running-job view asks for another frame within 50 ms, so progress keeps being
        // redrawn without any input.
        EXPECT_EQ(io.redraw_within, 50ms) << s.index();
        EXPECT_TRUE(ui.probe().has("job.glyph")) << s.index();
    }
}

TEST_F(ViewFixture, ExtractDoneShowsTheFolderAndDoneResets) {
    HeadlessUi ui;
    app.state = state::ExtractDone{1.5};
    app.extract_dest = "/data/out";
    // The dark palette is set first, so the test can show that Done returns the app to the light
    // theme.
    app.palette = dark_palette();
    app.dark_mode = true;
    draw(ui);
    const auto disc = ui.probe().items.at("done.disc");
    EXPECT_FLOAT_EQ(disc.width(), 64);
    EXPECT_FLOAT_EQ(disc.height(), 64);
    click(ui, "done.button0");
    ASSERT_EQ(os.calls.size(), 1u);
    EXPECT_EQ(os.calls[0].argv, (std::vector<std::string>{"xdg-open", "/data/out"}));
    // The folder is opened with xdg-open as a detached process, and no toast is shown when that
    // succeeds.
    EXPECT_FALSE(os.calls[0].waited);
    EXPECT_TRUE(app.toasts.empty());

    click(ui, "done.button1");
    // Done returns the app to the drop zone, clears extract_dest and goes back to the light
    // palette.
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
    EXPECT_FALSE(app.extract_dest);
    EXPECT_FALSE(app.dark_mode);
    EXPECT_EQ(app.palette, light_palette());
}

TEST_F(ViewFixture, ShowInFinderWithoutDestinationOrPlatformFailure) {
    // This platform fails every detached spawn with a fixed message.
    struct NoSpawn : test::FakePlatform {
        Result<void> spawn_detached(const std::vector<std::string>&) override { return fail("Permission denied"); }
    } broken;
    HeadlessUi ui;
    app.state = state::ExtractDone{0};
    draw(ui);
    click(ui, "done.button0");
    // With no extract_dest set, the button does nothing at all.
    EXPECT_TRUE(os.calls.empty());

    // Once the spawn fails, the error text is appended to a Warn toast, and the app stays on the
    // ExtractDone view.
    app.seams.platform = &broken;
    app.extract_dest = "/data/out";
    click(ui, "done.button0");
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].message, "Cannot open Finder: Permission denied");
    EXPECT_EQ(app.toasts[0].kind, ToastKind::Warn);
    EXPECT_TRUE(std::holds_alternative<state::ExtractDone>(app.state));
}

TEST_F(ViewFixture, ErrorViewWaysBack) {
    HeadlessUi ui;
    app.state = state::Error{"ZIP 파일 파싱 실패"};
    app.archive_name = "a.zip";
    app.jobs.push_back(JobRecord{});
    draw(ui);
    // Without an archive_path there is no back button.
    EXPECT_FALSE(ui.probe().has("error.back"));
    click(ui, "error.home");
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
    // Home clears the archive name but keeps the job history.
    EXPECT_TRUE(app.archive_name.empty());
    EXPECT_EQ(app.jobs.size(), 1u);

    app.state = state::Error{"broken"};
    app.archive_path = "/x/a.zip";
    draw(ui);
    // The row starts at the left, 12 in from the edge: back first, home 8 after it.
    EXPECT_FLOAT_EQ(ui.probe().items.at("error.back").min.x, 12);
    EXPECT_FLOAT_EQ(ui.probe().items.at("error.home").min.x, ui.probe().items.at("error.back").max.x + 8);
    click(ui, "error.back");
    // Back reloads the same archive by moving the state to Loading.
    EXPECT_TRUE(std::holds_alternative<state::Loading>(app.state));
    EXPECT_EQ(app.archive_path, fs::path("/x/a.zip"));
}

TEST(ToastLayout, TopRightStackOldestFirst) {
    test::HeadlessUi ui;
    const Instant now = Clock::now();
    std::vector<Toast> toasts;
    // The toasts are 600 ms old when laid out, so they are drawn at full opacity.
    for (int i = 0; i < 5; ++i) toasts.push_back(Toast::info("message " + std::to_string(i), now - 600ms));
    toasts[2] = Toast::error("a much longer message than the others", now - 600ms);
    std::vector<ToastCard> cards;
    ui.frame([&] { cards = layout_toasts(toasts, now, {1000, 640}); });
    ASSERT_EQ(cards.size(), 5u);
    // Cards stack downward from y 60 with 4 between each pair, share a left edge, and the widest
    // card's right edge is at 984.
    EXPECT_FLOAT_EQ(cards[0].card.Min.y, 60);
    EXPECT_FLOAT_EQ(cards[2].card.Max.x, 1000 - 16);  // the widest card sets the right edge
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i].toast, &toasts[i]);
        EXPECT_FLOAT_EQ(cards[i].card.Min.x, cards[0].card.Min.x);  // aligned left
        if (i > 0) {
            EXPECT_FLOAT_EQ(cards[i].card.Min.y, cards[i - 1].card.Max.y + 4);
        }
    }
    // The card colours follow the toast's kind: info cards are blue-accented, and error cards are
    // red.
    EXPECT_EQ(cards[0].fill, IM_COL32(40, 40, 50, 220));
    EXPECT_EQ(cards[0].accent, IM_COL32(100, 140, 255, 200));
    EXPECT_EQ(cards[0].text, IM_COL32(240, 240, 240, 255));
    EXPECT_EQ(cards[2].fill, IM_COL32(60, 20, 20, 220));
    EXPECT_EQ(cards[2].accent, IM_COL32(255, 80, 80, 200));
}

TEST(ToastLayout, NarrowWindowLimitsTheWidth) {
    test::HeadlessUi ui;
    const Instant now = Clock::now();
    std::vector<Toast> toasts{Toast::warn(std::string(300, 'w'), now - 3s)};
    std::vector<ToastCard> cards;
    ui.frame([&] { cards = layout_toasts(toasts, now, {400, 640}); });
    ASSERT_EQ(cards.size(), 1u);
    // A 300-character message is capped at a width of 360 in a window 400 wide.
    EXPECT_FLOAT_EQ(cards[0].card.GetWidth(), 360);
    EXPECT_EQ(cards[0].fill, IM_COL32(60, 50, 20, 220));
}

TEST_F(ViewFixture, RenderToastsExpiresAndAsksWhileHeld) {
    HeadlessUi ui;
    bool held = true;
    // render_toasts returns whether any toast is still shown, and it returns false when there are
    // none.
    ui.frame([&] { held = render_toasts(app); });
    EXPECT_FALSE(held);

    add_toast(app, Toast::error("Open failed: x", clock));
    add_toast(app, Toast::info("Archive updated successfully", clock));
    // At 5 s the info toast has expired while the error toast is still held, so the two kinds have
    // different lifetimes.
    clock += 5s;
    ui.frame([&] { held = render_toasts(app); });
    EXPECT_TRUE(held);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].kind, ToastKind::Error);
    EXPECT_TRUE(ui.probe().has("toast.1"));

    clock += 3s;  // exactly 8 s: still held
    ui.frame([&] { render_toasts(app); });
    EXPECT_EQ(app.toasts.size(), 1u);
    // One millisecond past 8 s removes the toast, so a toast expires only strictly after its
    // lifetime.
    clock += 1ms;
    ui.frame([&] { render_toasts(app); });
    EXPECT_TRUE(app.toasts.empty());
}

}  // namespace
}  // namespace korvan
