// The menu bar's menus.
#pragma once

#include <cstddef>

#include "gui/app.hpp"

namespace korvan {

void render_top_menu(KorvanApp& app);

}  // namespace korvan
