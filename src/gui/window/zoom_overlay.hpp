// The image zoom overlay: the previewed image over the whole window on a
// dark, light or checkerboard backdrop. Opened by the preview panel; closed
// by Escape (frame driver), "✕ Close", or a click on the backdrop or image.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>

#include "gui/app.hpp"

namespace korvan {

// Draws the overlay while `preview.zoom_open`; closes it when there is no image.
void render_zoom_overlay(KorvanApp& app);

// One background toggle of the overlay's bar: 10 pt text, white on violet
// when selected, `text_colour` on nothing otherwise; returns whether clicked.
bool zoom_toggle_button(Rgba text_colour, const char* text, bool selected, const Palette& palette);

// Where an image of width x height is drawn in a window of `window` points:
// fitted to a box 120 points narrower and 160 lower, centred horizontally,
// its centre 20 points above the window's.
ImRect zoom_image_rect(ImVec2 window, std::uint32_t width, std::uint32_t height);

}  // namespace korvan
