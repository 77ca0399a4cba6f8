/*
 * Lays out and draws the browser's two panes side by side with a draggable divider between them.
 * split_panes turns the available area and app.split_ratio into left, divider and right
 * rectangles. render_dual_pane frames each pane, in the accent colour for the focused one, and
 * draws the left and target panes in child areas. A drag on the divider goes through
 * dragged_split_ratio into app.split_ratio, which the next frame's layout uses.
 */
#include "gui/browser/dual_pane.hpp"

#include <algorithm>
#include <cmath>

#include "gui/browser/left_pane.hpp"
#include "gui/browser/target_pane.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"

namespace korvan {
namespace {

constexpr float kMinRatio = 0.2f;
constexpr float kMaxRatio = 0.8f;
constexpr float kDividerLine = 2.0f;
constexpr float kActiveFrame = 2.0f;
constexpr float kInactiveFrame = 1.0f;

void pane_frame(ImDrawList* painter, const ImRect& rect, bool active, const Palette& palette) {
    painter->AddRect(rect.Min, rect.Max, to_u32(active ? palette.accent : palette.divider), 0.0f, 0,
                     active ? kActiveFrame : kInactiveFrame);
}

// A child area 3 points inside the pane's frame; the toolkit reads a zero
// size as "fill the rest", so a collapsed area keeps one point.
template <class Draw>
void pane_content(const char* id, const ImRect& rect, Draw&& draw) {
    ImGui::SetCursorScreenPos({rect.Min.x + kPaneInset, rect.Min.y + kPaneInset});
    const ImVec2 size{std::max(1.0f, rect.GetWidth() - 2 * kPaneInset), std::max(1.0f, rect.GetHeight() - 2 * kPaneInset)};
    ScopedChild child(id, size, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (child) draw();
}

}  // namespace

PaneRects split_panes(const ImRect& area, float split_ratio) {
    // A non-finite stored ratio falls back to an even split.
    const float ratio = std::isfinite(split_ratio) ? split_ratio : 0.5f;
    const float usable = area.GetWidth() - kDividerWidth;
    // Both widths are held at kMinPaneWidth at least, so in a narrow area the three rectangles
    // together can be wider than the area.
    const float left = std::max(ratio * usable, kMinPaneWidth);
    const float right = std::max(usable - left, kMinPaneWidth);
    const float x = area.Min.x;
    return {{{x, area.Min.y}, {x + left, area.Max.y}},
            {{x + left, area.Min.y}, {x + left + kDividerWidth, area.Max.y}},
            {{x + left + kDividerWidth, area.Min.y}, {x + left + kDividerWidth + right, area.Max.y}}};
}

float dragged_split_ratio(float left_width, float dx, float usable_width, float old_ratio) {
    // The new ratio is the dragged left width over the usable width: left 300, dx 20 and usable
    // 800 give 0.4. A usable width of zero gives an infinite or NaN ratio, and the old ratio is
    // kept.
    const double ratio = (double(left_width) + double(dx)) / double(usable_width);
    if (!std::isfinite(ratio)) return old_ratio;
    return static_cast<float>(std::clamp(ratio, double(kMinRatio), double(kMaxRatio)));
}

void render_dual_pane(KorvanApp& app) {
    const Palette& palette = app.palette;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImRect area(start, {start.x + avail.x, start.y + avail.y});
    const PaneRects panes = split_panes(area, app.split_ratio);
    ImDrawList* painter = ImGui::GetWindowDrawList();

    // The left pane counts as active whenever the right pane lacks focus.
    pane_frame(painter, panes.left, !app.right_pane_focused, palette);
    probe::area("pane.left", panes.left.Min, panes.left.Max);
    pane_content("##left_pane", panes.left, [&] { render_left_pane(app); });

    ImGui::SetCursorScreenPos(panes.divider.Min);
    // The invisible button covers the divider so the toolkit reports hover and drag there. Its
    // height is kept at one point at least.
    ImGui::InvisibleButton("##divider", {kDividerWidth, std::max(1.0f, panes.divider.GetHeight())});
    probe::item("pane.divider");
    const bool dragging = ImGui::IsItemActive();
    const bool hot = dragging || ImGui::IsItemHovered();
    const float line_x = panes.divider.Min.x + kDividerWidth / 2;
    painter->AddLine({line_x, area.Min.y}, {line_x, area.Max.y}, to_u32(hot ? palette.accent : palette.divider),
                     kDividerLine);
    if (dragging) {
        // This frame's mouse move is added to this frame's left width. The panes were laid out
        // above, so the new ratio shows from the next frame.
        app.split_ratio = dragged_split_ratio(panes.left.GetWidth(), ImGui::GetIO().MouseDelta.x,
                                              area.GetWidth() - kDividerWidth, app.split_ratio);
    }
    if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);

    pane_frame(painter, panes.right, app.right_pane_focused, palette);
    probe::area("pane.right", panes.right.Min, panes.right.Max);
    pane_content("##target_pane", panes.right, [&] { render_target_pane(app); });
}

}  // namespace korvan
