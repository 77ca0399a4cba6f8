// Drawing the toast stack.
#pragma once

#include "gui/app.hpp"

namespace korvan {

// Draws the toasts; returns whether any toast is held (so another frame is wanted).
bool render_toasts(KorvanApp& app);

}  // namespace korvan
