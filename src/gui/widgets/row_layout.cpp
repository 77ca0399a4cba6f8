/*
 * Lays out one row of items centred vertically. The row's rectangle is fixed at construction, and
 * left() and right() use up width from either end. place() floors the item's corner to whole
 * points and moves the ImGui cursor there, so the caller draws each item right after reserving it.
 * centre_line_in_row separately moves the cursor down inside a table row.
 */
#include "gui/widgets/row_layout.hpp"

#include <algorithm>
#include <cmath>

namespace korvan {

void centre_line_in_row(float row_height) {
    // Cell padding comes off both top and bottom. When the text is taller than what is left,
    // offset is negative and the cursor stays where it was.
    const float inner = row_height - 2 * ImGui::GetStyle().CellPadding.y;
    const float offset = (inner - ImGui::GetTextLineHeight()) * 0.5f;
    if (offset > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + offset);
}

namespace {

ImRect content_region() {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    return {min, {min.x + avail.x, min.y + avail.y}};
}

}  // namespace

CentredRow::CentredRow() : CentredRow(content_region()) {}

CentredRow::CentredRow(const ImRect& rect)
    : top_(rect.Min.y), bottom_(rect.Max.y), next_left_(rect.Min.x), next_right_(rect.Max.x) {}

ImRect CentredRow::left(ImVec2 size) {
    const ImRect rect = place(next_left_, size);
    next_left_ += size.x;
    return rect;
}

ImRect CentredRow::right(ImVec2 size) {
    // The edge moves first, so the item ends at the previous right edge; left() places first and
    // moves the edge afterwards.
    next_right_ -= size.x;
    return place(next_right_, size);
}

ImRect CentredRow::free() const { return {{next_left_, top_}, {std::max(next_left_, next_right_), bottom_}}; }

ImRect CentredRow::place(float x, ImVec2 size) {
    // Whole points keep text and one-pixel lines crisp.
    const ImVec2 min{std::floor(x), std::floor(centre_y() - size.y * 0.5f)};
    ImGui::SetCursorScreenPos(min);
    return {min, {min.x + size.x, min.y + size.y}};
}

}  // namespace korvan
