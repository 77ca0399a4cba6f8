#include "gui/window/fkey_bar.hpp"

namespace korvan {

void render_fkey_bar(KorvanApp&) {}

}  // namespace korvan
