// The toolbar under the menu bar.
#pragma once

#include <cstddef>

#include "gui/app.hpp"

namespace korvan {

void render_toolbar(KorvanApp& app);

}  // namespace korvan
