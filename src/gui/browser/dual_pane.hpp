// The Browsing screen's split: the left pane (the archive) and the right
// (target) pane side by side, a 6-point divider between them that drags the
// split, and a frame around each pane that marks the active one.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/app.hpp"

namespace korvan {

inline constexpr float kDividerWidth = 6.0f;
inline constexpr float kMinPaneWidth = 120.0f;
inline constexpr float kPaneInset = 3.0f;

struct PaneRects {
    ImRect left, divider, right;
};

// The split of `area`: the left pane takes `split_ratio` of the width less
// the divider, each pane at least 120 wide (so on a narrow area the right
// pane reaches past its edge). A ratio that is not a finite number counts as 0.5.
PaneRects split_panes(const ImRect& area, float split_ratio);

// The ratio after the divider moved by `dx`: (left width + dx) / usable width
// within 0.2 to 0.8; `old_ratio` when that is no finite number (a zero-wide
// area, a pointer jump without bounds).
float dragged_split_ratio(float left_width, float dx, float usable_width, float old_ratio);

// Draws both panes into the rest of the current window.
void render_dual_pane(KorvanApp& app);

}  // namespace korvan
