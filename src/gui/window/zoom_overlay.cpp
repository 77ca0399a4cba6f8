#include "gui/window/zoom_overlay.hpp"

namespace korvan {

void render_zoom_overlay(KorvanApp&) {}

}  // namespace korvan
