// The right pane of the Browsing screen: a local folder to copy, move and
// extract into, or the preview panel in its place while a preview shows.
#pragma once

#include "gui/app.hpp"

namespace korvan {

// The folder view: table, clicks, keys and status line of `target_pane`.
void render_filesystem_pane(KorvanApp& app);

// The whole right pane, into the current drawing area.
void render_target_pane(KorvanApp& app);

}  // namespace korvan
