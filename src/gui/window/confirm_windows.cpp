#include "gui/window/confirm_windows.hpp"

namespace korvan {

void render_confirm_delete(KorvanApp&) {}
void render_unsaved_changes(KorvanApp&, std::size_t) {}

}  // namespace korvan
