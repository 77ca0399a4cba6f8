// The preview panel that takes the target pane's place while a preview shows.
#pragma once

#include "gui/app.hpp"

namespace korvan {

void render_preview_panel(KorvanApp& app);

}  // namespace korvan
