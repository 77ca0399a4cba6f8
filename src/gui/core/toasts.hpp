// Toasts: short notifications, newest last, at most five on screen.
#pragma once

#include "gui/app.hpp"

namespace korvan {

// Adds a toast unless the same message was added within 2 s; keeps at most 5.
void add_toast(KorvanApp& app, Toast toast);

}  // namespace korvan
