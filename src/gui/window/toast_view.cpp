#include "gui/window/toast_view.hpp"

namespace korvan {

bool render_toasts(KorvanApp& app) { return !app.toasts.empty(); }

}  // namespace korvan
