// Toasts: short notifications, newest last, at most five on screen.
#pragma once

#include "gui/app.hpp"

namespace korvan {

// Adds a toast unless the same message was added within 2 s; keeps at most 5.
void add_toast(KorvanApp& app, Toast toast);

// add_toast of an info (4 s), warning (6 s) or error (8 s) toast made now.
void toast_info(KorvanApp& app, std::string message);
void toast_warn(KorvanApp& app, std::string message);
void toast_error(KorvanApp& app, std::string message);

}  // namespace korvan
