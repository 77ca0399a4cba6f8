/*
 * Drives whole app frames through a headless UI to check four things. The first is how a frame
 * asks to be redrawn soon. The second is how shortcut keys change the app. The third is how
 * run_guarded survives an exception thrown mid-draw. The fourth is where the fixed panels land.
 * app_frame returns a FrameIo whose redraw_within holds the earliest redraw request of that frame.
 * handle_shortcuts takes a KeyInput, a browsing flag and, optionally, a table of function-key
 * operations. The guard tests read stderr and the toast list, and then run more frames to prove
 * the ImGui stacks were left balanced.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <stdexcept>

#include "gui/core/toasts.hpp"
#include "gui/widgets/keys.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/window/frame.hpp"
#include "gui/window/frame_guard.hpp"
#include "gui_support/headless_ui.hpp"

namespace korvan {
namespace {

using namespace std::chrono_literals;
using test::HeadlessUi;

// Builds a default Browsing state, which puts the app on the entry-list screen with no archive
// data.
state::Browsing browsing_state() { return state::Browsing{}; }

// Each case uses a fresh KorvanApp, so no toast or state from an earlier case can add its own
// redraw request.
TEST(FrameRedraw, AsksEvery50msWhileAJobRunsAndNotAfter) {
    HeadlessUi ui;
    struct Case {
        AppState state;
        bool asks;
    };
    const Case cases[] = {
        {state::Loading{}, true},      {state::Extracting{}, true}, {state::Compressing{}, true},
        {state::Testing{}, true},      {state::Editing{}, true},    {state::TestDone{}, false},
        {state::DropZone{}, false},    {state::Error{"x"}, false},
    };
    for (const Case& c : cases) {
        KorvanApp app;
        app.state = c.state;
        const FrameIo io = ui.app_frame(app);
        // Streaming the variant index names the failing case, because AppState has no printable
        // form.
        EXPECT_EQ(io.redraw_within.has_value(), c.asks) << c.state.index();
        if (c.asks) {
            EXPECT_EQ(*io.redraw_within, 50ms);
        }
    }
    // The entry list asks for its own, slower frames.
    KorvanApp app;
    app.state = browsing_state();
    // Browsing asks for 200 ms, which is slower than the 50 ms that running jobs ask for.
    EXPECT_EQ(ui.app_frame(app).redraw_within, 200ms);
}

// TestDone on its own asks for no redraw, as the test above shows, so the 50 ms here can only come
// from the held toast.
TEST(FrameRedraw, HeldToastsAskForFrames) {
    HeadlessUi ui;
    KorvanApp app;
    app.state = state::TestDone{};
    add_toast(app, Toast::info("Done", app.seams.now()));
    EXPECT_EQ(ui.app_frame(app).redraw_within, 50ms);
}

// request_redraw keeps the smallest wait it has seen: 200, then 50, then 100 leaves 50. A later,
// longer request can never delay a frame.
TEST(FrameRedraw, EarliestRequestWins) {
    FrameIo io;
    io.request_redraw(200ms);
    io.request_redraw(50ms);
    io.request_redraw(100ms);
    EXPECT_EQ(io.redraw_within, 50ms);
}

// Records the order in which function-key operations run.
std::vector<int>* ran = nullptr;
// Writes N through the global ran, so ran must point at a live vector before any operation runs
// and is reset to nullptr afterwards.
template <int N>
void record(KorvanApp&) {
    ran->push_back(N);
}
// The seven slots hold record<2> to record<8>, so each recorded number names the function key
// whose operation ran.
const FunctionKeyOperations kRecording{&record<2>, &record<3>, &record<4>, &record<5>,
                                       &record<6>, &record<7>, &record<8>};

// The keys arrive as F8, F5, F1 but run as 5 then 8, which is key order rather than press order.
// F1 has no slot in this table, and with browsing false nothing runs.
TEST(Shortcuts, FunctionKeysRunInKeyOrderOnlyWhileBrowsing) {
    std::vector<int> order;
    ran = &order;
    KorvanApp app;
    KeyInput keys{{key::F8, key::F5, key::F1}};
    handle_shortcuts(app, keys, true, kRecording);
    EXPECT_EQ(order, (std::vector<int>{5, 8}));
    order.clear();
    handle_shortcuts(app, keys, false, kRecording);
    EXPECT_TRUE(order.empty());
    ran = nullptr;
}

// The browsing flag is false and then true, which shows that Tab flips the focus in either case.
TEST(Shortcuts, TabTogglesPaneFocusInAnyState) {
    KorvanApp app;
    handle_shortcuts(app, {{key::Tab}}, false);
    EXPECT_TRUE(app.right_pane_focused);
    handle_shortcuts(app, {{key::Tab}}, true);
    EXPECT_FALSE(app.right_pane_focused);
}

// In these cases the second KeyInput field is Ctrl and the third is Super. Either one counts as ⌘,
// but P alone does not. Showing the preview needs content and Browsing; hiding it needs neither
// content.
TEST(Shortcuts, CommandPTogglesPreviewWhenThereIsSomethingToShow) {
    struct Case {
        bool visible_before;
        bool has_content;
        bool browsing;
        KeyInput keys;
        bool visible_after;
    };
    const Case cases[] = {
        {false, false, true, {{key::P}, true}, false},         // nothing to show
        {true, false, true, {{key::P}, true}, false},          // hiding needs no content
        {false, true, true, {{key::P}, true}, true},           // Ctrl as ⌘
        {false, true, true, {{key::P}, false, true}, true},    // Super as ⌘
        {false, true, true, {{key::P}}, false},                // P alone
        {false, true, false, {{key::P}, true}, false},         // not browsing
    };
    for (const Case& c : cases) {
        KorvanApp app;
        app.preview_visible = c.visible_before;
        // Setting any entry_index gives the preview something to show.
        if (c.has_content) app.preview.entry_index = 3;
        handle_shortcuts(app, c.keys, c.browsing);
        EXPECT_EQ(app.preview_visible, c.visible_after);
    }
}

// Escape with no overlay open must not open one. With the overlay open, it closes it.
TEST(Shortcuts, EscapeClosesTheZoomOverlayOnly) {
    KorvanApp app;
    handle_shortcuts(app, {{key::Escape}}, false);
    EXPECT_FALSE(app.preview.zoom_open);
    app.preview.zoom_open = true;
    handle_shortcuts(app, {{key::Escape}}, false);
    EXPECT_FALSE(app.preview.zoom_open);
}

// press queues Tab for the next frame only. The second frame sees no key, so the focus does not
// flip back.
TEST(Shortcuts, KeysReachUpdateThroughTheFrame) {
    HeadlessUi ui;
    KorvanApp app;
    ui.press(key::Tab);
    ui.app_frame(app);
    EXPECT_TRUE(app.right_pane_focused);
    ui.app_frame(app);  // the press is gone in the next frame
    EXPECT_TRUE(app.right_pane_focused);
}

// Opens windows, a child, a table, fonts, colours and style vars with bare
// pairs, then throws.
void throw_deep_inside() {
    // Leaves every Begin and Push unmatched, including a second top-level window opened inside the
    // table cell. The guard therefore has to unwind each ImGui stack itself.
    ImGui::Begin("outer");
    ImGui::PushFont(ImGui::GetFont());
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(1, 2, 3, 255));
    ImGui::BeginChild("child", {200, 200}, true);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
    ImGui::BeginTable("table", 2, ImGuiTableFlags_ScrollY, {150, 150});
    ImGui::TableNextColumn();
    ImGui::PushFont(ImGui::GetFont());
    ImGui::BeginDisabled();
    ImGui::PushID("row");
    ImGui::Begin("floating");
    ImGui::PushFont(ImGui::GetFont());
    throw std::runtime_error("boom");
}

TEST(FrameGuard, RecoversFromAFailureDeepInsideAndDrawsNextFrame) {
    HeadlessUi ui;
    KorvanApp app;
    app.state = browsing_state();
    app.archive_path = "/tmp/a.zip";
    testing::internal::CaptureStderr();
    ui.frame([&] { run_guarded(app, throw_deep_inside); });
    const std::string log = testing::internal::GetCapturedStderr();
    // The log lines come in this order: the catch, then the error toast, then the move to
    // DropZone.
    EXPECT_EQ(log, "[korvan] CRASH CAUGHT: UI panic: boom\n[korvan] toast error: UI panic: boom\n[korvan] recovering to DropZone state\n");
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
    // Only the state changes on recovery; archive_path keeps its value.
    EXPECT_EQ(app.archive_path, fs::path("/tmp/a.zip"));  // nothing else rolled back
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].message, "UI panic: boom");
    EXPECT_EQ(app.toasts[0].kind, ToastKind::Error);
    // An error toast from the guard lives for 8 seconds.
    EXPECT_FLOAT_EQ(app.toasts[0].lifetime, 8.0f);
    // The next frames draw normally, the stacks balanced.
    ui.app_frame(app);
    // Two more frames must draw without ImGui asserting, and afterwards the font and colour stacks
    // must be empty.
    ui.app_frame(app);
    EXPECT_EQ(ImGui::GetCurrentContext()->FontStack.Size, 0);
    EXPECT_EQ(ImGui::GetCurrentContext()->ColorStack.Size, 0);
}

// throw 42 is not a std::exception, so the message reads "unknown error". The app starts in
// DropZone, so no recovery line is logged.
TEST(FrameGuard, UnknownFailureInDropZoneKeepsTheState) {
    HeadlessUi ui;
    KorvanApp app;
    testing::internal::CaptureStderr();
    ui.frame([&] {
        run_guarded(app, [] {
            // These scoped objects end their own pairs while the stack unwinds, before the guard
            // cleans up whatever was left.
            ScopedWindow w("w");
            ScopedFont f(ImGui::GetFont());
            throw 42;
        });
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[korvan] CRASH CAUGHT: UI panic: unknown error\n[korvan] toast error: UI panic: unknown error\n");
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].message, "UI panic: unknown error");
}

// This mixes scoped objects, which pop themselves during unwinding, with bare pushes that stay
// open for the guard to unwind.
TEST(FrameGuard, BarePushesInsideAGuardedWindowAreUnwound) {
    HeadlessUi ui;
    KorvanApp app;
    testing::internal::CaptureStderr();
    ui.frame([&] {
        run_guarded(app, [] {
            ScopedWindow outer("outer");
            ScopedChild child("child", {100, 100});
            ImGui::PushFont(ImGui::GetFont());
            ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(1, 2, 3, 255));
            ImGui::BeginDisabled();
            ImGui::PushID("bare");
            throw std::runtime_error("mixed");
        });
    });
    // The output is captured only to keep it off the test log.
    testing::internal::GetCapturedStderr();
    ui.app_frame(app);
    EXPECT_EQ(ImGui::GetCurrentContext()->FontStack.Size, 0);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].message, "UI panic: mixed");
}

TEST(FrameGuard, ErrorStateIsLeftAlone) {
    HeadlessUi ui;
    KorvanApp app;
    app.state = state::Error{"bad"};
    testing::internal::CaptureStderr();
    ui.frame([&] { run_guarded(app, [] { throw std::runtime_error("again"); }); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[korvan] CRASH CAUGHT: UI panic: again\n[korvan] toast error: UI panic: again\n");
    // The Error state keeps its original message, and the log has no recovery line.
    EXPECT_EQ(std::get<state::Error>(app.state).message, "bad");
}

}  // namespace
}  // namespace korvan

namespace korvan {
namespace {

// The window is 1000 by 640. The bottom panels stack upwards from y = 640 and the central area
// takes whatever height remains between them and the toolbar rule.
TEST(FramePanels, StackInOrderAndFillTheWindow) {
    test::HeadlessUi ui;
    KorvanApp app;
    app.state = state::Browsing{};
    app.show_job_queue = true;
    ui.app_frame(app);
    // The probe maps each named item to the rectangle it had in the last frame.
    const auto& items = ui.probe().items;
    struct Expected {
        const char* name;
        float top, bottom;
    };
    // 640 high: menu 0-28, toolbar 28-80, rule 80-81; status 612-640,
    // job queue 472-612, function keys 444-472, central the rest.
    const Expected panels[] = {
        {"korvan.top_spacer", 0, 0},    {"korvan.menu_bar", 0, 28},     {"korvan.toolbar", 28, 80},
        {"korvan.toolbar_rule", 80, 81}, {"korvan.status_bar", 612, 640}, {"korvan.job_queue", 472, 612},
        {"korvan.fkey_bar", 444, 472},  {"korvan.central", 81, 444},
    };
    for (const Expected& e : panels) {
        // The ASSERT stops the case before at() could throw on a missing name.
        ASSERT_TRUE(items.count(e.name)) << e.name;
        const probe::Rect& r = items.at(e.name);
        EXPECT_FLOAT_EQ(r.min.y, e.top) << e.name;
        EXPECT_FLOAT_EQ(r.max.y, e.bottom) << e.name;
        EXPECT_FLOAT_EQ(r.min.x, 0) << e.name;
        EXPECT_FLOAT_EQ(r.max.x, 1000) << e.name;
    }
}

TEST(FramePanels, FunctionKeyBarAndJobQueueOnlyWhenAsked) {
    test::HeadlessUi ui;
    KorvanApp app;
    ui.app_frame(app);
    EXPECT_FALSE(ui.probe().has("korvan.fkey_bar"));
    EXPECT_FALSE(ui.probe().has("korvan.job_queue"));
    // With neither bar shown, the central area reaches down to the status bar at 612.
    EXPECT_FLOAT_EQ(ui.probe().items.at("korvan.central").max.y, 612);
}

// The pointer starts 2 px below the top edge so it hovers the grip for a whole frame before the
// press. The drag is given two frames to apply and then the button is released.
TEST(FramePanels, JobQueueGripResizesDownToItsMinimum) {
    test::HeadlessUi ui;
    KorvanApp app;
    app.show_job_queue = true;
    ui.app_frame(app);
    // Drag the grip at the top edge (y = 472) far down: the queue stops at 80 high.
    ui.move_mouse({500, 474});
    ui.app_frame(app);
    ui.hold_mouse(true);
    ui.app_frame(app);
    ui.move_mouse({500, 630});
    ui.app_frame(app);
    ui.app_frame(app);
    ui.hold_mouse(false);
    ui.app_frame(app);
    // The queue's height is clamped at 80, so its top sits at 612 - 80 = 532 rather than following
    // the pointer to 630.
    EXPECT_FLOAT_EQ(ui.probe().items.at("korvan.job_queue").min.y, 612 - 80);
}

}  // namespace
}  // namespace korvan
