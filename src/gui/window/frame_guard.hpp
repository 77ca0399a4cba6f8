// The failure guard around one frame's drawing.
#pragma once

#include <functional>

#include "gui/app.hpp"

namespace korvan {

// Runs `body`. A failure escaping it is logged, shown as the "UI panic: {}"
// error toast and, outside DropZone and Error, sends the state back to
// DropZone; the toolkit's stacks are unwound so the frame can end normally.
void run_guarded(KorvanApp& app, const std::function<void()>& body);

// Closes what an interrupted frame left open: tables, windows and child
// windows, and the font, colour, style, ID, group and disabled stacks of each.
// Call between NewFrame and Render.
void recover_toolkit_stacks();

}  // namespace korvan
