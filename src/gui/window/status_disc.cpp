/*
 * Paints the round badge of the result and error views: a disc of radius 30 in the success or
 * error colour, with a check mark or cross drawn in on_accent from two strokes around the area's
 * centre.
 */
#include "gui/window/status_disc.hpp"

#include "gui/widgets/theme.hpp"

namespace korvan {

void paint_status_disc(ImDrawList* painter, const ImRect& area, const Palette& palette, Outcome outcome) {
    const ImVec2 c = area.GetCenter();
    const auto at = [c](float dx, float dy) { return ImVec2(c.x + dx, c.y + dy); };
    const ImU32 mark = to_u32(palette.on_accent);
    if (outcome == Outcome::Success) {
        painter->AddCircleFilled(c, 30, to_u32(palette.success), 48);
        // The check mark's two strokes meet 1.4 left of and 6.3 below the centre; the cross's
        // strokes run corner to corner across a 24 by 24 square.
        painter->AddLine(at(-7.7f, 0.7f), at(-1.4f, 6.3f), mark, 3);
        painter->AddLine(at(-1.4f, 6.3f), at(8.4f, -6.3f), mark, 3);
    } else {
        painter->AddCircleFilled(c, 30, to_u32(palette.error), 48);
        painter->AddLine(at(-12, -12), at(12, 12), mark, 3);
        painter->AddLine(at(12, -12), at(-12, 12), mark, 3);
    }
}

}  // namespace korvan
