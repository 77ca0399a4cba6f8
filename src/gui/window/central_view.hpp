// The central area: one view per AppState.
#pragma once

#include "gui/app.hpp"

namespace korvan {

void render_central_panel(KorvanApp& app, bool is_browsing);

}  // namespace korvan
