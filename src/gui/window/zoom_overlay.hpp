// The image zoom overlay over the whole window.
#pragma once

#include <cstddef>

#include "gui/app.hpp"

namespace korvan {

void render_zoom_overlay(KorvanApp& app);

}  // namespace korvan
