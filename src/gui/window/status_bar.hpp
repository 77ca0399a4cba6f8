// The status bar and the job queue panel above it.
#pragma once

#include <cstddef>

#include "gui/app.hpp"

namespace korvan {

void render_status_bar(KorvanApp& app);
void render_job_queue(KorvanApp& app);

}  // namespace korvan
