#include "gui/window/drop_zone.hpp"

#include <algorithm>

#include "gui/window/progress_views.hpp"

namespace korvan {
namespace {

void paint_drop_box(const ImRect& box, const Palette& palette, bool hovered) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const Rgba fill = hovered ? palette.drop_bg_hover : palette.drop_bg;
    const Rgba outline = hovered ? palette.drop_border_hover : palette.drop_border;
    painter->AddRectFilled(box.Min, box.Max, to_imu32(fill), 12);
    painter->AddRect(box.Min, box.Max, to_imu32(outline), 12, 0, hovered ? 2.0f : 1.5f);
    const char* text = hovered ? "Release to open" : "Drop files to compress or archives to extract";
    const Rgba colour = hovered ? palette.accent : palette.text_muted;
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(14, FLT_MAX, 0, text);
    const ImVec2 centre = box.GetCenter();
    painter->AddText(font, 14, {centre.x - extent.x / 2, centre.y - extent.y / 2}, to_imu32(colour), text);
}

}  // namespace

float drop_box_width(float available_width) { return std::clamp(available_width - 80, 220.0f, 380.0f); }

void render_drop_zone(ImVec2 available, const Palette& palette, std::optional<PendingDialog>& pending_dialog,
                      bool files_hovered) {
    CenteredColumn column;
    column.space(available.y * 0.12f);
    paint_archive_icon(ImGui::GetWindowDrawList(), column.allocate({80, 80}), palette);
    column.space(20);
    column.text("korvan", 24, palette.text);
    column.space(4);
    column.text("Parallel Archive Tool", 13, palette.text_secondary);
    column.space(28);
    paint_drop_box(column.allocate({drop_box_width(available.x), 100}), palette, files_hovered);
    column.space(20);
    using Look = CenteredColumn::Look;
    if (column.button_row({{"Open Archive...", 200, Look::Primary}}, 0, palette)) {
        pending_dialog = dialog::OpenArchives{};
    }
    column.space(8);
    const auto second = column.button_row(
        {{"Compress...", 160, Look::Secondary}, {"Batch Extract...", 160, Look::Secondary}}, 12, palette);
    if (second == 0u) pending_dialog = dialog::CompressFiles{};
    if (second == 1u) pending_dialog = dialog::OpenArchives{};
}

}  // namespace korvan
