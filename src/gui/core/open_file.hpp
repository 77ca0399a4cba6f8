// A file handed to the desktop's programs from the window, a failure shown
// as a warning toast.
#pragma once

#include "gui/app.hpp"

namespace korvan {

// The default application, or the first text editor when that fails.
void open_with_default_application(KorvanApp& app, const fs::path& file);

}  // namespace korvan
