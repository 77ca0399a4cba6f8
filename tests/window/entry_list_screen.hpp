// The entry list as it stands on screen in a 1000 x 640 window: the left
// pane's content starts 3 inside its frame below the toolbar, under the
// pane's header and summary lines; a 24-high header, 20-high rows.
#pragma once

#include "window/window_harness.hpp"

namespace korvan::test {

inline constexpr int kListLeft = 3, kListRight = 494;
inline constexpr int kHeaderTop = 147, kHeaderBottom = 171;
inline constexpr int kNameLeft = 24, kNameRight = 240;  // inside the Name column, clear of its borders

// The centre line of row `row` (0 is the first below the header), from the window's top.
inline int row_centre(int row) { return kHeaderBottom + 20 * row + 10; }

// Text of any palette colour against the light fills and the table's borders.
bool list_ink(Pixel p);

// Rows from the top whose Name cell holds text, up to 20.
int rows_with_text(const Screenshot& shot, const AppWindow& app);

}  // namespace korvan::test
