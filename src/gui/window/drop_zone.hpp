// The start screen: the glyph and name, a drop box that reacts to files
// dragged over the window, and buttons that ask for the native dialogs.
#pragma once

#include <imgui.h>

#include <optional>

#include "gui/app.hpp"

namespace korvan {

// Width of the drop box for a central area `available_width` wide.
float drop_box_width(float available_width);

// Draws into a centred column opened here; `available` is the central area's
// size before it. The buttons only record a request in `pending_dialog`.
void render_drop_zone(ImVec2 available, const Palette& palette, std::optional<PendingDialog>& pending_dialog,
                      bool files_hovered);

}  // namespace korvan
