// The rows of the two file-system panes, re-read from their folders.
#pragma once

#include "gui/app.hpp"

namespace korvan {

// Re-reads `left_pane.current_dir` into its rows.
void refresh_left_dir(KorvanApp& app);
// Re-reads `target_pane.current_dir` into its rows.
void refresh_target_dir(KorvanApp& app);

}  // namespace korvan
