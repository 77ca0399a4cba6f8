#include "gui/window/status_bar.hpp"

namespace korvan {

void render_status_bar(KorvanApp&) {}
void render_job_queue(KorvanApp&) {}

}  // namespace korvan
