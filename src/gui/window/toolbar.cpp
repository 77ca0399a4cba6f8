/*
 * Draws the toolbar along one CentredRow shared by both groups. left_group takes places from the
 * left for the pane switch and the five tool buttons. right_group then takes places from the right
 * for the theme button, the search field and its icon. Because the left group goes first, the
 * search field's width comes from whatever the buttons leave. Clicks either change app fields
 * directly or go through confirm_or_execute_close.
 */
#include "gui/window/toolbar.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/core/close_actions.hpp"
#include "gui/core/launchers.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/row_layout.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/progress_views.hpp"

namespace korvan {
namespace {

constexpr float kToolFont = 13.0f;
constexpr float kToolLineHeight = 18.0f;
const ImVec2 kToolMinSize{60, 48};
constexpr float kSearchWidth = 180.0f;
// A narrow window gives the field what the buttons leave, down to this.
constexpr float kSearchMinWidth = 80.0f;
// Between the buttons and the search icon, as between the buttons.
constexpr float kGroupGap = 10.0f;

void hover_text(const char* text) {
    if (!ImGui::IsItemHovered()) return;
    ScopedTooltip tip;
    ImGui::TextUnformatted(text);
}

// An icon over a word, each line centred; nothing is painted behind it. A
// disabled button is dimmed by the toolkit's disabled alpha.
bool tool_button(CentredRow& row, const char* icon, const char* word, bool enabled, const Palette& palette,
                 const char* probe_name) {
    const float padding = ImGui::GetStyle().FramePadding.x;
    const float text_width = std::max(measure_text(icon, kToolFont).x, measure_text(word, kToolFont).x);
    // Each button is as wide as its wider line plus padding on both sides, but at least 60; a
    // 70-wide word with padding 4 gives 78.
    const ImRect rect = row.left({std::max(kToolMinSize.x, text_width + padding * 2), kToolMinSize.y});
    // Disabling starts before the button and the colour lookup, so both pick up the disabled
    // state.
    ScopedDisabled disabled(!enabled);
    const bool clicked = ImGui::InvisibleButton(probe_name, rect.GetSize());
    probe::item(probe_name);
    const ImU32 colour = ImGui::GetColorU32(to_vec4(palette.text));  // carries the disabled alpha
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // The two 18-high lines start 18 above the centre, so the pair reaches 18 each way from it;
    // each line is centred within its own 18.
    float y = rect.GetCenter().y - kToolLineHeight;
    for (const char* line : {icon, word}) {
        const ImVec2 extent = measure_text(line, kToolFont);
        paint_text(painter, {std::floor(rect.GetCenter().x - extent.x / 2), std::floor(y + (kToolLineHeight - extent.y) / 2)},
                   line, kToolFont, colour);
        y += kToolLineHeight;
    }
    return clicked;
}

void left_group(KorvanApp& app, CentredRow& row) {
    const Palette& palette = app.palette;
    // The label follows right_pane_focused, which a click on it flips.
    const char* pane = app.right_pane_focused ? "▶ Files" : "◀ Archive";
    row.left(button_size(pane, 11));
    if (frameless_button(pane, 11, palette.text_secondary)) app.right_pane_focused = !app.right_pane_focused;
    probe::item("toolbar.pane");
    hover_text("Switch active pane (Tab)");
    row.space_left(20);

    const bool open = app.archive_path.has_value();
    if (tool_button(row, "✚", "Add", true, palette, "toolbar.add")) app.pending_dialog = dialog::CompressFiles{};
    row.space_left(10);
    // The extra archive_path check guards the dereference, even though the button is disabled when
    // no archive is open.
    if (tool_button(row, "⇩", "Extract", open, palette, "toolbar.extract") && app.archive_path) {
        confirm_or_execute_close(app, close_action::ExtractArchive{*app.archive_path, std::nullopt});
    }
    row.space_left(10);
    if (tool_button(row, "✓", "Test", open, palette, "toolbar.test") && app.archive_path) {
        confirm_or_execute_close(app, close_action::TestArchive{});
    }
    row.space_left(10);
    // View flips the same focus flag as the pane switch.
    if (tool_button(row, "▣", "View", open, palette, "toolbar.view")) app.right_pane_focused = !app.right_pane_focused;
    row.space_left(10);
    tool_button(row, "↪", "Share", open, palette, "toolbar.share");  // its click is not acted on
}

void right_group(KorvanApp& app, CentredRow& row) {
    row.space_right(10);
    const char* theme = app.dark_mode ? "☀" : "☾";
    row.right(button_size(theme, 16));
    if (frameless_button(theme, 16, app.palette.text)) set_theme(app, !app.dark_mode);
    probe::item("toolbar.theme");
    hover_text(app.dark_mode ? "Switch to Light Theme" : "Switch to Dark Theme");
    row.space_right(8);

    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 icon_size = measure_text("🔍", 14);
    // The field gets what the row has left after the icon, the spacing between them and kGroupGap
    // from the buttons, clamped to 80..180. With 300 free, a 16-wide icon and spacing 8 the room
    // is 266, so the field gets 180; with 150 free it gets 116.
    const float room = row.free().GetWidth() - icon_size.x - spacing - kGroupGap;
    const float search_width = std::clamp(room, kSearchMinWidth, kSearchWidth);
    // Taken from the right after the theme button, so the field sits left of that button and the
    // icon sits left of the field.
    row.right({search_width, ImGui::GetFrameHeight()});
    ImGui::SetNextItemWidth(search_width);
    ImGui::InputTextWithHint("##korvan.search", "Search archive...", &app.search_text);
    probe::item("toolbar.search");

    row.space_right(spacing);
    const ImRect icon = row.right(icon_size);
    paint_text(ImGui::GetWindowDrawList(), icon.Min, "🔍", 14, to_u32(app.palette.text_secondary));
    probe::area("toolbar.search_icon", icon.Min, icon.Max);
}

}  // namespace

void render_toolbar(KorvanApp& app) {
    CentredRow row;
    // The left group goes first, so right_group's free() sees only the space the buttons leave.
    left_group(app, row);
    right_group(app, row);
}

}  // namespace korvan
