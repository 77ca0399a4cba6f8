#include "gui/browser/preview_panel.hpp"

namespace korvan {

void render_preview_panel(KorvanApp&) {}

}  // namespace korvan
