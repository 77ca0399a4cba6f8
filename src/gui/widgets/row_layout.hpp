// A one-line row over the current content region whose items are centred
// vertically: a left group that grows rightwards from the left edge, and a
// right group that grows leftwards from the right edge.
//
//   CentredRow row;
//   row.left({60, 48});          // moves the cursor; draw the item next
//   ImGui::InvisibleButton("##add", {60, 48});
//   row.space_left(10);
//   row.right(button_size("Show Jobs", 12, kSmallButtonMin));
//   small_button("Show Jobs", colour);
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace korvan {

// Moves the cursor so a line of the current font sits in the middle of a
// table row `row_height` high.
void centre_line_in_row(float row_height);

class CentredRow {
public:
    // The row spans the content region left in the current window.
    CentredRow();
    // The row spans `rect`.
    explicit CentredRow(const ImRect& rect);

    // Reserves `size` at the next place of the group, moves the cursor there
    // and returns the item's rectangle. Items are placed side by side with no
    // spacing of their own: gaps are the caller's spaces.
    ImRect left(ImVec2 size);
    ImRect right(ImVec2 size);
    void space_left(float px) { next_left_ += px; }
    void space_right(float px) { next_right_ -= px; }

    // The part of the row neither group has taken yet.
    ImRect free() const;
    float centre_y() const { return (top_ + bottom_) * 0.5f; }

private:
    ImRect place(float x, ImVec2 size);
    float top_ = 0, bottom_ = 0;
    float next_left_ = 0, next_right_ = 0;
};

}  // namespace korvan
