#include "gui/window/polling.hpp"

namespace korvan {

void poll_background_results(KorvanApp&) {}

}  // namespace korvan
