#include "gui/window/central_view.hpp"

namespace korvan {

void render_central_panel(KorvanApp&, bool) {}

}  // namespace korvan
