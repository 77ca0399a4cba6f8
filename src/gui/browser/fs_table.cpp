/*
 * Draws the three-column table of a folder pane and gathers what the user did into an
 * FsTableOutcome instead of acting at once. `fs_table` sizes the table to leave one status line
 * below it, sets up the columns and header, then lets a list clipper call `body_row` only for the
 * rows in view. It forces the `scroll_to` row into that range so the row can be scrolled to. Each
 * `body_row` first draws a full-width selectable, then returns to the row's start to paint glyph,
 * name and size over it. `pane_status_line` is drawn afterwards in the space that was left.
 */
#include "gui/browser/fs_table.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>

#include "gui/core/size_text.hpp"
#include "gui/platform/fonts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/row_layout.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"

namespace korvan {
namespace {

constexpr float kFsGlyphSize = 14.0f;
constexpr float kFsNameSize = 12.0f;
constexpr float kSizeSize = 11.0f;
constexpr float kStatusSize = 10.0f;
constexpr float kNameWidth = 160.0f;

// The parent entry is recognised by its shown name ".." and gets its own glyph even though it is
// also a folder.
std::string_view glyph_of(const FsEntry& row) {
    if (row.name == "..") return "▲";
    return row.is_dir ? "▶" : "□";
}

// Folders show "--" because no size is shown for them; files go through `byte_size_text`.
std::string size_text_of(const FsEntry& row) {
    if (row.name == "..") return "Parent Folder";
    return row.is_dir ? "--" : byte_size_text(row.size);
}

// The labels must match the columns set up in `fs_table`; "##glyph" leaves the first header blank.
void header_row() {
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kFsHeaderHeight);
    static constexpr const char* kLabels[] = {"##glyph", "Name", "Size"};
    for (int column = 0; column < 3; ++column) {
        ImGui::TableSetColumnIndex(column);
        ImGui::TableHeader(kLabels[column]);
    }
}

// Keeps the row just drawn inside the visible part of the scroll area.
void keep_in_view() {
    // Compares the row's rectangle with the window's inner clip rectangle. A row above the view is
    // scrolled to the top (ratio 0) and a row below it to the bottom (ratio 1). A row already in
    // view leaves the scroll alone, so repeated key moves do not jump the list.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect view = window->InnerClipRect;
    if (ImGui::GetItemRectMin().y < view.Min.y) {
        ImGui::SetScrollHereY(0.0f);
    } else if (ImGui::GetItemRectMax().y > view.Max.y) {
        ImGui::SetScrollHereY(1.0f);
    }
}

void body_row(const FsTableInput& input, std::size_t index, FsTableOutcome& outcome) {
    const FsEntry& row = input.rows[index];
    const Palette& palette = input.palette;
    const bool selected = input.selected == index;
    const bool parent = row.name == "..";
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kFsRowHeight);
    ScopedId id(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(index)));  // by position, never by name
    ImGui::TableSetColumnIndex(0);
    const ImVec2 start = ImGui::GetCursorPos();
    // The selectable spans all columns and allows overlap, so the cells painted after it sit on
    // top without taking its clicks. Its height subtracts the cell padding above and below, so the
    // whole row comes to `kFsRowHeight`.
    ImGui::Selectable("##row", selected,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                          ImGuiSelectableFlags_AllowDoubleClick,
                      {0, kFsRowHeight - 2 * ImGui::GetStyle().CellPadding.y});
    // The probe's name string is only built while a probe is recording.
    if (probe::detail::current != nullptr) probe::item(std::string(input.probe_name) + ".row" + std::to_string(index));
    // Checked right after the selectable, so the item rectangle examined is this row's.
    if (input.scroll_to == index) keep_in_view();
    const bool hovered = ImGui::IsItemHovered();
    // Clicks are read from the hovered state; on a double click's frame the single click also
    // fires, so the outcome can hold both.
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) outcome.clicked = index;
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        (row.is_dir ? outcome.folder_double_click : outcome.file_double_click) = row.disk_name;
    }
    // The ".." row gets no context menu. The menu function picks a choice from whether the row is
    // a file and whether an archive is open. The choice carries the disk name and folder flag so
    // the pane can act on it after the table.
    if (!parent && input.menu != nullptr) {
        if (ScopedPopupContextItem menu("##fs_menu"); menu) {
            if (auto action = input.menu(!row.is_dir, input.archive_open)) {
                outcome.menu_choice = FsMenuChoice{row.disk_name, *action, row.is_dir};
            }
        }
    }
    // Back to the row's start so the glyph is painted over the selectable rather than after it.
    ImGui::SetCursorPos(start);
    {
        ScopedFont font(font_at(kFsGlyphSize));
        centre_line_in_row(kFsRowHeight);
        ImGui::TextUnformatted(display_text(glyph_of(row)).c_str());
    }
    ImGui::TableSetColumnIndex(1);
    {
        ScopedFont font(font_at(kFsNameSize));
        centre_line_in_row(kFsRowHeight);
        // The name is cut with "..." to the Name column's current width, which the user can
        // resize.
        ellipsis_text(row.name, fs_name_colour(row, selected, palette), ImGui::GetContentRegionAvail().x);
    }
    ImGui::TableSetColumnIndex(2);
    ScopedFont font(font_at(kSizeSize));
    centre_line_in_row(kFsRowHeight);
    // Size text is muted for folders and "..", secondary for files.
    ScopedColor colour(ImGuiCol_Text, to_u32(row.is_dir ? palette.text_muted : palette.text_secondary));
    ImGui::TextUnformatted(size_text_of(row).c_str());
}

// Measured with the status font, so the table leaves room for exactly one status line below it.
float status_line_height() {
    ScopedFont font(font_at(kStatusSize));
    return ImGui::GetTextLineHeightWithSpacing();
}

}  // namespace

Rgba fs_name_colour(const FsEntry& row, bool selected, const Palette& palette) {
    if (selected) return palette.on_accent;
    return row.is_dir ? palette.accent : palette.text;
}

// Reserves a Dummy of the text's width capped at `width` (at least 1) so the layout advances, then
// draws the text clipped at `width`. For example, text 200 wide in a width of 160 reserves 160 and
// ends in "...".
void ellipsis_text(std::string_view text, Rgba colour, float width) {
    const std::string shown = display_text(text);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetTextLineHeight();
    const float full = ImGui::CalcTextSize(shown.c_str()).x;
    const float used = std::max(1.0f, std::min(full, width));
    ImGui::Dummy({used, height});
    ScopedColor text_colour(ImGuiCol_Text, to_u32(colour));
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, {pos.x + std::max(1.0f, width), pos.y + height},
                              pos.x + std::max(1.0f, width), pos.x + std::max(1.0f, width), shown.c_str(),
                              shown.c_str() + shown.size(), nullptr);
}

FsTableOutcome fs_table(const FsTableInput& input) {
    FsTableOutcome outcome;
    ImVec2 size = ImGui::GetContentRegionAvail();
    // The height left after one status line, kept at least 1 so a cramped window still gets a
    // valid table size.
    size.y = std::max(1.0f, size.y - status_line_height());
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY;
    ScopedTable table("##fs_table", 3, flags, size);
    // While the table is not visible no rows are drawn and the outcome stays empty.
    if (!table) return outcome;
    ImGui::TableSetupColumn("##glyph", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize);
    // Only Name can be resized; Size stretches to fill what is left.
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthFixed, kNameWidth);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoResize);
    header_row();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(input.rows.size()));  // the row height is measured on the first row
    // A `scroll_to` past the end is ignored. Otherwise the clipper draws that row even when it is
    // off screen, because `keep_in_view` can only act on a row that was laid out.
    if (input.scroll_to && *input.scroll_to < input.rows.size()) {
        const int row = static_cast<int>(*input.scroll_to);
        clipper.ForceDisplayRangeByIndices(row, row + 1);
    }
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            body_row(input, static_cast<std::size_t>(row), outcome);
        }
    }
    return outcome;
}

// A selected index past the end shows only the count: 3 rows with 5 selected give "3 items".
std::string pane_status_text(const std::vector<FsEntry>& rows, std::optional<std::size_t> selected) {
    std::string text = std::to_string(rows.size()) + " items";
    if (!selected || *selected >= rows.size()) return text;
    const FsEntry& row = rows[*selected];
    if (row.is_dir) return text + "  |  " + row.name + " selected";
    return text + "  |  " + row.name + " (" + byte_size_text(row.size) + ")";
}

void pane_status_line(Rgba muted, const std::vector<FsEntry>& rows, std::optional<std::size_t> selected) {
    ScopedFont font(font_at(kStatusSize));
    // Moves the cursor down by the spare height so the line sits at the bottom of the remaining
    // area; with no spare room it follows directly.
    const float spare = ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeight();
    if (spare > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + spare);
    ScopedColor colour(ImGuiCol_Text, to_u32(muted));
    ImGui::TextUnformatted(display_text(pane_status_text(rows, selected)).c_str());
}

}  // namespace korvan
