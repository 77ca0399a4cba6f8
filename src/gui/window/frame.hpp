// The per-frame driver: `update` runs `update_inner` under the failure guard.
//
// The host (or a headless test) fills a FrameIo with this frame's input and
// reads back when it should draw again. Views that want a timed redraw call
// `request_frame_within`, which writes into the FrameIo of the frame being
// drawn (and does nothing outside a frame).
//
// The central view is drawn inside the central area's window (fill
// `window_bg`, no padding); panel contents inside their panel's window.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "gui/app.hpp"
#include "gui/window/dialogs.hpp"

namespace korvan {

// Keys with at least one press or auto-repeat event in this frame (GLFW
// numbering, see keys.hpp) and the modifiers held.
struct KeyInput {
    std::vector<int> pressed;
    bool ctrl = false;
    bool super = false;  // the Windows/Command key
    bool was_pressed(int key) const;
    bool command() const { return ctrl || super; }  // ⌘ on Linux
};

struct FrameIo {
    // In: what the host saw since the last frame.
    DropInput drop;
    KeyInput keys;
    bool close_requested = false;  // the window manager's close button: handled as File → Quit
    // Out: the earliest redraw requested during the frame, and whether the
    // main window is to close after it.
    std::optional<std::chrono::milliseconds> redraw_within;
    bool close_window = false;

    void request_redraw(std::chrono::milliseconds delay);
};

// Asks for another frame within `delay`; for views, which have no FrameIo.
void request_frame_within(std::chrono::milliseconds delay);
// Asks the host to close the main window once this frame is drawn, which ends
// the application.
void request_window_close();

// One frame: update_inner under the guard. Call between ImGui::NewFrame and
// ImGui::Render.
void update(KorvanApp& app, FrameIo& io);
void update_inner(KorvanApp& app, FrameIo& io);

// The operations of F2 to F8, in key order.
using FunctionKeyOperations = std::array<void (*)(KorvanApp&), 7>;
const FunctionKeyOperations& function_key_operations();

// Tab, ⌘P, Escape and F2 to F8 (all seven read before any runs).
void handle_shortcuts(KorvanApp& app, const KeyInput& keys, bool is_browsing,
                      const FunctionKeyOperations& operations = function_key_operations());

}  // namespace korvan
