// The preview panel that takes the target pane's place while a preview shows:
// a header with the way back, the item's title row, and the content (message,
// image, text or the waiting indicator). It writes only `preview_visible`
// and `preview.zoom_open`, besides the text's drawn form it keeps.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "gui/app.hpp"

namespace korvan {

// Draws into the current window's remaining area.
void render_preview_panel(KorvanApp& app);

// The size an image of width x height is drawn at in an area of `area`:
// fitted to the height or the width, enlarged or reduced, each side at least 1.
ImVec2 fit_preview_image(ImVec2 area, std::uint32_t width, std::uint32_t height);

}  // namespace korvan
