// The disc at the top of the result and error views: a check mark on
// `success`, or a cross on `error`.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/app.hpp"

namespace korvan {

enum class Outcome { Success, Failure };

// Paints a disc of radius 30 at the centre of `area` (64 x 64), with its mark
// in `on_accent`, strokes 3 wide.
void paint_status_disc(ImDrawList* painter, const ImRect& area, const Palette& palette, Outcome outcome);

}  // namespace korvan
