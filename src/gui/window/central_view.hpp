// The central area: one view per AppState, chosen every frame.
#pragma once

#include <string>

#include "gui/app.hpp"

namespace korvan {

// Draws the view of the current state into the current window (the central
// panel). `is_browsing` is the frame driver's flag, computed after the fixed
// panels: while it is set the browser is drawn whatever the state became.
void render_central_panel(KorvanApp& app, bool is_browsing);

// The texts of the Extracting and ExtractDone views, formed afresh each frame.
std::string extracting_subtitle(const KorvanApp& app);
// `done` is the counter as read once for the frame, so bar and line agree.
std::string extracting_detail(const KorvanApp& app, std::size_t done);
std::string extract_done_stats(const KorvanApp& app, double seconds);

}  // namespace korvan
