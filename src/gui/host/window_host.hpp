// The window shell: GLFW window, OpenGL 3.3 core context, ImGui backends and
// the event loop that calls `update` once per frame.
//
// The loop sleeps until input arrives or the earliest redraw a frame asked
// for (FrameIo::redraw_within) is due, draws a few settle frames after input,
// and hands each frame the keys pressed, the files dropped and whether files
// hover over the window.
#pragma once

#include <functional>
#include <memory>

#include "gui/app.hpp"
#include "lib/common/error.hpp"

namespace korvan {

struct WindowSpec {
    const char* title = "Quenly";
    int width = 1000;  // inner size in points
    int height = 640;
    int min_width = 700;
    int min_height = 480;
};

// Called once the window and its drawing context exist, before the first frame.
using AppCreator = std::function<std::unique_ptr<KorvanApp>()>;

// Runs until the window closes. Fails, with GLFW's description, when the
// window or its context cannot be made (for example without a display).
Result<void> run_window(const WindowSpec& spec, const AppCreator& create);

}  // namespace korvan
