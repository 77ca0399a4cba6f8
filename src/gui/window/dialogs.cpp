#include "gui/window/dialogs.hpp"

namespace korvan {

void handle_pending_dialog(KorvanApp& app) { app.pending_dialog.reset(); }

void handle_dropped_files(KorvanApp& app, const DropInput& input) { app.files_hovered = input.hovering; }

}  // namespace korvan
