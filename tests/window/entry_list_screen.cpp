/*
 * Counts the entry list's rows from the top by looking for dark pixels in each row's Name cell of
 * a screenshot.
 */
#include "window/entry_list_screen.hpp"

#include <algorithm>

namespace korvan::test {
namespace {

bool row_has_text(const Screenshot& shot, const AppWindow& app, int row) {
    for (int y = row_centre(row) - 6; y <= row_centre(row) + 6; ++y) {
        for (int x = kNameLeft; x < kNameRight; ++x) {
            if (list_ink(shot.at(app.left() + x, app.top() + y))) return true;
        }
    }
    return false;
}

}  // namespace

bool list_ink(Pixel p) { return std::min({p.r, p.g, p.b}) < 160; }

int rows_with_text(const Screenshot& shot, const AppWindow& app) {
    // Counting stops at the first row without text, so rows below a blank one are not counted.
    int rows = 0;
    while (rows < 20 && row_has_text(shot, app, rows)) ++rows;
    return rows;
}

}  // namespace korvan::test
