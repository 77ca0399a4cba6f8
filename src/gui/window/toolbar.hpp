// The toolbar under the menu bar: from the left the pane switch and the five
// tool buttons, from the right the theme button and the archive search field.
#pragma once

#include "gui/app.hpp"

namespace korvan {

// Drawn in every state. Items are recorded for tests as "toolbar.pane",
// "toolbar.add" ... "toolbar.share", "toolbar.theme", "toolbar.search" and
// "toolbar.search_icon".
void render_toolbar(KorvanApp& app);

}  // namespace korvan
