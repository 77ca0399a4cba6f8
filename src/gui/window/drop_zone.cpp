/*
 * Lays out the start screen from top to bottom in a CenteredColumn. It shows the archive glyph,
 * the name and tagline, a drop box, and two rows of buttons. The drop box changes its colours,
 * border width and text while files hover over the window. The buttons never open a dialog
 * themselves; they store a PendingDialog that handle_pending_dialog carries out at the start of
 * the next frame.
 */
#include "gui/window/drop_zone.hpp"

#include <algorithm>

#include "gui/widgets/probe.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/progress_views.hpp"

namespace korvan {
namespace {

void paint_drop_box(const ImRect& box, const Palette& palette, bool hovered) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const Rgba fill = hovered ? palette.drop_bg_hover : palette.drop_bg;
    const Rgba outline = hovered ? palette.drop_border_hover : palette.drop_border;
    // Both fill and outline use a corner radius of 12; the outline thickens from 1.5 to 2 while
    // files hover.
    painter->AddRectFilled(box.Min, box.Max, to_u32(fill), 12);
    painter->AddRect(box.Min, box.Max, to_u32(outline), 12, 0, hovered ? 2.0f : 1.5f);
    const char* text = hovered ? "Release to open" : "Drop files to compress or archives to extract";
    const Rgba colour = hovered ? palette.accent : palette.text_muted;
    // The text is measured at size 14 and placed half its extent up and left of the box centre,
    // which centres it on both axes.
    const ImVec2 extent = measure_text(text, 14);
    const ImVec2 centre = box.GetCenter();
    paint_text(painter, {centre.x - extent.x / 2, centre.y - extent.y / 2}, text, 14, to_u32(colour));
}

}  // namespace

// The box width is 80 less than the area, kept within 220 to 380. An area of 600 gives 380 (520
// clamped), 400 gives 320, and 250 gives 220.
float drop_box_width(float available_width) { return std::clamp(available_width - 80, 220.0f, 380.0f); }

void render_drop_zone(ImVec2 available, const Palette& palette, std::optional<PendingDialog>& pending_dialog,
                      bool files_hovered) {
    CenteredColumn column;
    // The top gap is 12% of the area's height, e.g. 60 for a height of 500.
    column.space(available.y * 0.12f);
    const ImRect glyph = column.allocate({80, 80});
    paint_archive_icon(ImGui::GetWindowDrawList(), glyph, palette);
    probe::area("drop.glyph", glyph.Min, glyph.Max);
    column.space(20);
    column.text("korvan", 24, palette.text);
    column.space(4);
    column.text("Parallel Archive Tool", 13, palette.text_secondary);
    column.space(28);
    const ImRect box = column.allocate({drop_box_width(available.x), 100});
    paint_drop_box(box, palette, files_hovered);
    probe::area("drop.box", box.Min, box.Max);
    column.space(20);
    using Look = CenteredColumn::Look;
    if (column.button_row({{"Open Archive...", 200, Look::Primary}}, 0, palette, "drop.open")) {
        pending_dialog = dialog::OpenArchives{};
    }
    column.space(8);
    const auto second = column.button_row(
        {{"Compress...", 160, Look::Secondary}, {"Batch Extract...", 160, Look::Secondary}}, 12, palette, "drop.row");
    // button_row returns the index of the clicked button. "Batch Extract..." records the same
    // OpenArchives request as "Open Archive...", and open_archives then decides by how many files
    // are picked.
    if (second == 0u) pending_dialog = dialog::CompressFiles{};
    if (second == 1u) pending_dialog = dialog::OpenArchives{};
}

}  // namespace korvan
