#include "gui/window/top_menu.hpp"

namespace korvan {

void render_top_menu(KorvanApp&) {}

}  // namespace korvan
