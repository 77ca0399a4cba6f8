#include "gui/window/toolbar.hpp"

namespace korvan {

void render_toolbar(KorvanApp&) {}

}  // namespace korvan
