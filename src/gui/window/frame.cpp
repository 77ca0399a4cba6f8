/*
 * Builds each frame of the main window and owns the per-frame I/O channel. update binds the
 * frame's FrameIo to a thread-local pointer, so that code deep in the UI can ask for a redraw or a
 * close, then runs update_inner under run_guarded. update_inner first settles pending input:
 * dialogs, drops, background results and a close request. It then places fixed panels by shrinking
 * a FreeBand from the top and bottom, handles shortcuts and adds the function-key bar while
 * browsing. The central area fills what is left, and the confirmation windows, zoom overlay and
 * toasts are drawn over it.
 */
#include "gui/window/frame.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <functional>

#include "gui/core/fkeys.hpp"
#include "gui/widgets/keys.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/central_view.hpp"
#include "gui/window/confirm_windows.hpp"
#include "gui/window/fkey_bar.hpp"
#include "gui/window/frame_guard.hpp"
#include "gui/window/polling.hpp"
#include "gui/window/status_bar.hpp"
#include "gui/window/toast_view.hpp"
#include "gui/window/toolbar.hpp"
#include "gui/window/top_menu.hpp"
#include "gui/window/zoom_overlay.hpp"

namespace korvan {
namespace {

using namespace std::chrono_literals;

// Null outside update; BoundIo sets it for one frame and restores the earlier value afterwards.
thread_local FrameIo* current_io = nullptr;

constexpr float kJobQueueStartHeight = 140.0f;
constexpr float kJobQueueMinHeight = 80.0f;
constexpr float kGripHeight = 6.0f;

// Any of these states means a background job is running, and update_inner then asks for a redraw
// within 50 ms so progress keeps moving.
bool job_running(const AppState& s) {
    return std::holds_alternative<state::Loading>(s) || std::holds_alternative<state::Extracting>(s) ||
           std::holds_alternative<state::Compressing>(s) || std::holds_alternative<state::Testing>(s) ||
           std::holds_alternative<state::Editing>(s);
}

// The part of the window not yet taken by panels: top strips stack down,
// bottom strips stack up.
struct FreeBand {
    float left = 0, right = 0, top = 0, bottom = 0;
};

struct PanelLook {
    ImVec2 margins;
    Rgba fill;
    bool separator = true;  // the one-line rule towards the rest of the window
    bool scrolls = false;   // content taller than the panel scrolls (central area only)
};

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr ImGuiWindowFlags kFixedFlags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

void draw_panel(const char* id, ImVec2 pos, ImVec2 size, const PanelLook& look, const Palette& palette,
                bool top_edge, const std::function<void()>& content) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ScopedStyleVar padding(ImGuiStyleVar_WindowPadding, look.margins);
    ScopedStyleVar rounding(ImGuiStyleVar_WindowRounding, 0.0f);
    ScopedStyleVar border(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ScopedStyleVar min_size(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ScopedColor fill(ImGuiCol_WindowBg, to_u32(look.fill));
    // Only the central panel scrolls; every other panel adds the flags that turn off scrollbars
    // and wheel scrolling.
    ScopedWindow window(id, nullptr, kPanelFlags | (look.scrolls ? 0 : kFixedFlags));
    probe::area(id + 2, pos, {pos.x + size.x, pos.y + size.y});  // named without the "##"
    if (look.separator && size.y > 0) {
        // One crisp pixel row on the edge towards the central area, across the margins too.
        const float y = top_edge ? pos.y + size.y - 1.0f : pos.y;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->PushClipRect(pos, {pos.x + size.x, pos.y + size.y});
        draw->AddRectFilled({pos.x, y}, {pos.x + size.x, y + 1.0f}, to_u32(palette.divider));
        draw->PopClipRect();
    }
    if (window && content) content();
}

void top_panel(FreeBand& band, const char* id, float height, const PanelLook& look, const Palette& palette,
               const std::function<void()>& content) {
    // Top panels are placed at the current top and then push it down. With a viewport from 0 to
    // 800, the menu takes 0 to 28, the toolbar 28 to 80 and the rule 80 to 81.
    draw_panel(id, {band.left, band.top}, {band.right - band.left, height}, look, palette, true, content);
    band.top += height;
}

void bottom_panel(FreeBand& band, const char* id, float height, const PanelLook& look, const Palette& palette,
                  const std::function<void()>& content) {
    // Bottom panels first move the bottom up and are then placed there; the status bar takes 772
    // to 800.
    band.bottom -= height;
    draw_panel(id, {band.left, band.bottom}, {band.right - band.left, height}, look, palette, false, content);
}

// The job queue's height lives in the toolkit's storage: it is the only
// layout value the user changes.
float& job_queue_height() {
    // The reference points into the toolkit's storage under a fixed ID, so a drag persists across
    // frames. The first read yields the starting height of 140.
    return *ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID("korvan.job_queue.height"), kJobQueueStartHeight);
}

// A thin grip along the job queue's top edge that drags its height; drawn
// inside the queue's window, over its top margin.
void job_queue_grip(float& height) {
    const ImVec2 content_start = ImGui::GetCursorScreenPos();
    const ImVec2 top = ImGui::GetWindowPos();
    const float width = ImGui::GetWindowWidth();
    {
        // The invisible button is clipped to the 6-pixel strip at the queue's top edge, which lies
        // inside its 10-pixel top margin.
        ScopedClipRect clip(top, {top.x + width, top.y + kGripHeight}, false);
        ImGui::SetCursorScreenPos(top);
        ImGui::InvisibleButton("##grip", {width, kGripHeight});
    }
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // Dragging up gives a negative delta and grows the queue: a height of 140 with a delta of -10
    // becomes 150, and the height never drops below 80.
    if (ImGui::IsItemActive()) height = std::max(kJobQueueMinHeight, height - ImGui::GetIO().MouseDelta.y);
    // Restores the cursor so the queue's content starts where it would have without the grip.
    ImGui::SetCursorScreenPos(content_start);
}

void fixed_panels(KorvanApp& app, FreeBand& band, const Palette& palette) {
    top_panel(band, "##korvan.top_spacer", 0.0f, {{0, 0}, palette.bar_bg}, palette, {});
    top_panel(band, "##korvan.menu_bar", 28.0f, {{8, 4}, palette.bar_bg}, palette, [&] { render_top_menu(app); });
    top_panel(band, "##korvan.toolbar", 52.0f, {{16, 10}, palette.bar_bg}, palette, [&] { render_toolbar(app); });
    // A 1-high panel with no separator of its own; its fill is the divider colour itself.
    top_panel(band, "##korvan.toolbar_rule", 1.0f, {{0, 0}, palette.divider, false}, palette, {});
    bottom_panel(band, "##korvan.status_bar", 28.0f, {{12, 4}, palette.status_bg}, palette,
                 [&] { render_status_bar(app); });
    if (app.show_job_queue) {
        float& height = job_queue_height();
        // The central area keeps at least a sliver; beyond that there is no upper limit.
        height = std::clamp(height, kJobQueueMinHeight, std::max(kJobQueueMinHeight, band.bottom - band.top - 1.0f));
        bottom_panel(band, "##korvan.job_queue", height, {{10, 10}, palette.card_bg}, palette, [&] {
            job_queue_grip(height);
            render_job_queue(app);
        });
    }
}

void central_area(KorvanApp& app, const FreeBand& band, const Palette& palette, bool is_browsing) {
    // Floored at zero in case the stacked panels overlap the band.
    const float height = std::max(0.0f, band.bottom - band.top);
    draw_panel("##korvan.central", {band.left, band.top}, {band.right - band.left, height},
               {{0, 0}, palette.window_bg, false, true}, palette, true, [&] { render_central_panel(app, is_browsing); });
}

void centred_window(const char* title, const std::function<void()>& body) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5 centres the window on the viewport every frame, whatever its auto-sized
    // extent.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, {0.5f, 0.5f});
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings;
    ScopedWindow window(title, nullptr, flags);
    if (window) body();
}

void confirmation_windows(KorvanApp& app) {
    // Each window is drawn only while its request is set, and more than one can be shown in the
    // same frame.
    if (app.pending_delete) centred_window("Confirm Delete", [&] { render_confirm_delete(app); });
    if (app.pending_replace) centred_window("Confirm Replace", [&] { render_confirm_replace(app); });
    if (app.show_unsaved_dialog) {
        const auto* browsing = std::get_if<state::Browsing>(&app.state);
        // Edits are counted only in the Browsing state and are 0 otherwise.
        const std::size_t edits = browsing ? browsing->pending_edits.size() : 0;
        centred_window("Unsaved Changes", [&] { render_unsaved_changes(app, edits); });
    }
}

void toggle_preview(KorvanApp& app) {
    // Hiding always works; showing needs an image, a text or an entry index in the preview.
    if (app.preview_visible) {
        app.preview_visible = false;
        return;
    }
    const PreviewState& p = app.preview;
    if (p.image || p.text || p.entry_index) app.preview_visible = true;
}

// Binds the frame's FrameIo for request_frame_within while a frame is drawn.
class BoundIo {
public:
    // Saving the earlier pointer and restoring it on destruction lets nested binds unwind in
    // order.
    explicit BoundIo(FrameIo& io) : previous_(current_io) { current_io = &io; }
    ~BoundIo() { current_io = previous_; }
    BoundIo(const BoundIo&) = delete;
    BoundIo& operator=(const BoundIo&) = delete;

private:
    FrameIo* previous_;
};

}  // namespace

// A linear search over the keys pressed this frame.
bool KeyInput::was_pressed(int key) const { return std::find(pressed.begin(), pressed.end(), key) != pressed.end(); }

void FrameIo::request_redraw(std::chrono::milliseconds delay) {
    // Keeps the shortest delay asked for: requests of 50 then 20 leave 20, and a later 100 still
    // leaves 20.
    if (!redraw_within || delay < *redraw_within) redraw_within = delay;
}

void request_frame_within(std::chrono::milliseconds delay) {
    // Outside update no FrameIo is bound and the call does nothing; the same holds for
    // request_window_close.
    if (current_io != nullptr) current_io->request_redraw(delay);
}

void request_window_close() {
    if (current_io != nullptr) current_io->close_window = true;
}

const FunctionKeyOperations& function_key_operations() {
    static constexpr FunctionKeyOperations kOperations{&fkey_add,  &fkey_view,       &fkey_edit,  &fkey_copy,
                                                       &fkey_move, &fkey_new_folder, &fkey_delete};
    return kOperations;
}

void handle_shortcuts(KorvanApp& app, const KeyInput& keys, bool is_browsing, const FunctionKeyOperations& operations) {
    // Tab switches pane focus in every state; the command-P toggle and the F keys work only while
    // browsing.
    if (keys.was_pressed(key::Tab)) app.right_pane_focused = !app.right_pane_focused;
    if (is_browsing && keys.command() && keys.was_pressed(key::P)) toggle_preview(app);
    if (keys.was_pressed(key::Escape) && app.preview.zoom_open) app.preview.zoom_open = false;
    if (!is_browsing) return;

    // All seven are read before any runs: an operation may change the state.
    std::array<bool, 7> pressed{};
    // Index i stands for the key F2 + i and runs operations[i]. function_key_operations orders
    // these as add, view, edit, copy, move, new folder, delete, matching F2 to F8.
    for (std::size_t i = 0; i < pressed.size(); ++i) pressed[i] = keys.was_pressed(key::F2 + static_cast<int>(i));
    for (std::size_t i = 0; i < pressed.size(); ++i) {
        if (pressed[i]) operations[i](app);
    }
}

void update_inner(KorvanApp& app, FrameIo& io) {
    // Keeps frames coming at least every 50 ms while a job runs, even without input.
    if (job_running(app.state)) io.request_redraw(50ms);
    handle_pending_dialog(app);
    handle_dropped_files(app, io.drop);
    poll_background_results(app);
    // A close of the host window goes through the Quit menu command rather than closing directly.
    if (io.close_requested) run_menu_command(app, MenuCommand::Quit);

    const Palette palette = app.palette;  // read once: a theme switch shows from the next frame
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    FreeBand band{viewport->Pos.x, viewport->Pos.x + viewport->Size.x, viewport->Pos.y,
                  viewport->Pos.y + viewport->Size.y};
    fixed_panels(app, band, palette);

    // Read after the fixed panels are drawn, so a state change made from the menu or toolbar this
    // frame already counts.
    const bool is_browsing = std::holds_alternative<state::Browsing>(app.state);
    handle_shortcuts(app, io.keys, is_browsing);
    if (is_browsing) {
        // Placed after the status bar and job queue, so the bar sits just above them.
        bottom_panel(band, "##korvan.fkey_bar", 28.0f, {{4, 2}, palette.bar_bg}, palette,
                     [&] { render_fkey_bar(app); });
    }
    central_area(app, band, palette, is_browsing);
    // Drawn after the central area so the windows appear above the panels, which never come to the
    // front on focus.
    confirmation_windows(app);
    if (app.preview.zoom_open) render_zoom_overlay(app);
    // Toasts that are still shown keep frames coming every 50 ms.
    if (render_toasts(app)) io.request_redraw(50ms);
}

void update(KorvanApp& app, FrameIo& io) {
    BoundIo bound(io);
    run_guarded(app, [&] { update_inner(app, io); });
}

}  // namespace korvan
