// The toast stack: small rounded cards in the top-right corner, above
// everything else, fading in over 0.3 s and out over the last second.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "gui/app.hpp"

namespace korvan {

// Opacity of a toast `age` seconds old with `lifetime` seconds to live.
float toast_opacity(double age, float lifetime);

// One card as drawn: where, and its colours with the opacity applied.
struct ToastCard {
    ImRect card;
    ImVec2 icon_pos;
    ImVec2 text_pos;
    ImU32 fill = 0;
    ImU32 accent = 0;
    ImU32 text = 0;
    const char* icon = "";
    const Toast* toast = nullptr;
};

// The cards of `toasts` for a window of `display` size, oldest at the top.
std::vector<ToastCard> layout_toasts(const std::vector<Toast>& toasts, Instant now, ImVec2 display);

// Draws the toasts, then drops those older than their lifetime. Returns
// whether any toast was held, so the caller asks for a frame within 50 ms.
bool render_toasts(KorvanApp& app);

}  // namespace korvan
