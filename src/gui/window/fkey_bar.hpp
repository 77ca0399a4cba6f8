// The function-key bar shown while browsing: F2 to F8, "Extract" of the whole
// archive into the target pane's folder, and "Apply" while edits are queued.
#pragma once

#include "gui/app.hpp"

namespace korvan {

// Draws the row into the current panel; a clicked button's operation runs
// after the row is drawn.
void render_fkey_bar(KorvanApp& app);

}  // namespace korvan
