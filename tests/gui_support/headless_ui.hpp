// Headless ImGui frames for GUI tests: a toolkit context without backend or
// GL, the application's fonts (built once per process, shared), a display
// size, and scripted mouse and keys.
//
//   HeadlessUi ui;                          // 1000 x 640, light theme
//   ui.frame([&] { render_drop_zone(app); });
//   ui.click(ui.probe().items.at("drop.open_button").center(), draw);  // 3 frames
//   ui.press(key::F5);                      // held in the next frame only
//   FrameIo io = ui.app_frame(app);         // one frame of `update`
//
// Keys use GLFW's numbering (gui/widgets/keys.hpp), as in the application: the
// key map points each ImGuiKey at the GLFW code, so views see the same codes.
// Every frame runs with a probe recorder installed (`probe()` holds the
// rectangles of the last frame).
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/app.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/window/frame.hpp"

namespace korvan::test {

class HeadlessUi {
public:
    explicit HeadlessUi(ImVec2 display = {1000, 640});
    ~HeadlessUi();
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    // One frame: NewFrame, `draw`, Render, then the glyphs its texts lacked
    // join the atlas (as between the host's frames). Pending keys are down in it.
    void frame(const std::function<void()>& draw);
    // One frame of the application's `update`; returns its FrameIo (the
    // pending keys and `drop` go in).
    FrameIo app_frame(KorvanApp& app, DropInput drop = {});

    void move_mouse(ImVec2 pos) { mouse_ = pos; }
    // The left button stays as set for the following frames (for drags).
    void hold_mouse(bool down) { mouse_down_ = down; }
    // Move, press, release: three frames of `draw`.
    void click(ImVec2 pos, const std::function<void()>& draw);
    // The same with `update` on `app`.
    void click_app(ImVec2 pos, KorvanApp& app);
    // Down for the next frame only; with the Ctrl or Super modifier if asked.
    void press(int key, bool ctrl = false, bool super = false);
    // Wheel steps in the next frame (negative scrolls down).
    void wheel(float steps) { wheel_ += steps; }
    // Characters typed in the next frame (UTF-8), for the focused text field.
    void type(std::string_view text) { typed_ += text; }

    const probe::Recorder& probe() const { return recorder_; }
    ImGuiContext* context() const { return context_; }
    // Seconds added to the toolkit's clock per frame.
    void set_frame_time(float seconds) { frame_time_ = seconds; }

private:
    void begin_input();

    ImGuiContext* context_ = nullptr;
    probe::Recorder recorder_;
    ImVec2 mouse_{-1, -1};
    bool mouse_down_ = false;
    std::vector<int> keys_;
    std::string typed_;
    float wheel_ = 0;
    bool ctrl_ = false;
    bool super_ = false;
    float frame_time_ = 1.0f / 60.0f;
};

// The central panel as the frame driver lays it out: one borderless window
// filling the display, no padding, holding `render_central_panel`.
void central_panel(KorvanApp& app, bool is_browsing = false);

// Position and colour of every vertex the last frame drew inside the box
// from `min` to `max` (edges included).
std::vector<std::pair<ImVec2, ImU32>> vertices_in(ImVec2 min, ImVec2 max);
// Whether the last frame drew a vertex of exactly `colour` inside `rect`.
bool painted(const probe::Rect& rect, ImU32 colour);
// The glyph quads of the last frame inside `rect`: each one's top-left and
// bottom-left corners (apart when the glyph is slanted).
std::vector<std::pair<ImVec2, ImVec2>> glyph_edges(const probe::Rect& rect);

// The shared font atlas with the application's fonts.
ImFontAtlas& shared_font_atlas();

}  // namespace korvan::test
