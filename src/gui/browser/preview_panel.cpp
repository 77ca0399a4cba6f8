/*
 * Draws the preview side panel: a header with a back button and heading, a title row with the item
 * name, shortcut hint and close button, then one body. The body is chosen from `app.preview` in
 * the order error, image, text, and otherwise a loading spinner. Both buttons only clear
 * `preview_visible`, and clicking the image sets `zoom_open`. Rows are laid out through
 * CentredRow, which centres items of different heights on one row and moves the cursor below it
 * when it goes out of scope. Text previews use a read-only multiline field fed from a display copy
 * cached in the TextPreview.
 */
#include "gui/browser/preview_panel.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "gui/platform/fonts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/preview/text_cut.hpp"
#include "gui/widgets/cursors.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/progress_views.hpp"

namespace korvan {
namespace {

constexpr float kGap = 8.0f;
constexpr float kTopShare = 0.3f;

// "a/b/c.txt" gives "c.txt", "dir/" gives "", and a name without a slash comes back whole.
std::string_view last_part(std::string_view name) {
    const auto slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// A button in the theme's stock look with its label at `size` points in `colour`.
bool panel_button(const char* label, float size, Rgba colour) {
    ScopedFont font(font_at(size));
    ScopedColor text(ImGuiCol_Text, to_u32(colour));
    return ImGui::Button(display_text(label).c_str());
}

// Takes the font size as the line height, so size 11 with a vertical frame padding of 3 gives 17.
float button_height(float size) { return size + ImGui::GetStyle().FramePadding.y * 2; }
float button_width(std::string_view label, float size) {
    return measure_text(label, size).x + ImGui::GetStyle().FramePadding.x * 2;
}

// A press: the toolkit's click, or a primary click that ended anywhere while
// the pointer is over the item.
bool pressed(bool clicked) { return clicked || (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Left)); }

// One row of items, each centred vertically on the row; the cursor ends below it.
class CentredRow {
public:
    // Records where the row starts; every `at` call is measured from that top.
    explicit CentredRow(float height)
        : left_(ImGui::GetCursorPosX()), top_(ImGui::GetCursorPosY()), height_(height) {}
    // Sets the cursor to the row's bottom-left and submits an empty Dummy so the layout registers
    // the row's full height.
    ~CentredRow() {
        ImGui::SetCursorPos({left_, top_ + height_});
        ImGui::Dummy({0, 0});
    }
    // Not copyable, so the cursor is moved below the row by one destructor only.
    CentredRow(const CentredRow&) = delete;
    CentredRow& operator=(const CentredRow&) = delete;

    // Puts the cursor where an item `item_height` high starts at `x` (window coordinates).
    void at(float x, float item_height) const { ImGui::SetCursorPos({x, top_ + (height_ - item_height) / 2}); }
    float left() const { return left_; }

private:
    float left_, top_, height_;
};

// Painted through the draw list rather than as a text item, so the Dummy reserves the space and
// gives the probe an item to record.
void label(std::string_view text, float size, Rgba colour, const char* probe_name) {
    const ImVec2 extent = measure_text(text, size);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    paint_text(ImGui::GetWindowDrawList(), at, text, size, to_u32(colour));
    ImGui::Dummy(extent);
    probe::item(probe_name);
}

void preview_header(KorvanApp& app) {
    const Palette& palette = app.palette;
    // The row is as tall as the taller of the 11-point button and the 13-point heading.
    const float height = std::max(button_height(11), 13.0f);
    CentredRow row(height);
    row.at(row.left(), button_height(11));
    // `pressed` also counts a primary release over the button, not only the toolkit's click.
    if (pressed(panel_button("\u25C0 Target", 11, palette.accent))) app.preview_visible = false;
    probe::item("preview.target");
    const ImVec2 button_max = ImGui::GetItemRectMax();
    const float separator_x = button_max.x + kGap;
    // The separator is drawn in screen coordinates, `kGap` right of the button. Its top is the
    // button's bottom minus the button's height and its centring offset, and it spans the row's
    // full height.
    const float row_top = button_max.y - button_height(11) - (height - button_height(11)) / 2;
    ImGui::GetWindowDrawList()->AddLine({separator_x, row_top}, {separator_x, row_top + height},
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    // Converted back to window coordinates, which `row.at` takes.
    row.at(separator_x + kGap - ImGui::GetWindowPos().x, 13);
    label("Preview", 13, palette.text, "preview.heading");
}

std::string_view item_name(const PreviewState& preview) {
    if (preview.image) return preview.image->name;
    if (preview.text) return preview.text->name;
    return "Preview";
}

void preview_title_row(KorvanApp& app) {
    const Palette& palette = app.palette;
    const char* close = "\u2715";
    // The key the user presses: shortcuts written with ⌘ take Ctrl here.
    const char* hint = "Ctrl+P to toggle";
    const float height = button_height(12);
    CentredRow row(height);
    // The close button, then the hint, are placed leftwards from this right end with `kGap`
    // between them.
    const float right = row.left() + ImGui::GetContentRegionAvail().x;
    const float close_x = right - button_width(close, 12);
    const float hint_x = close_x - kGap - measure_text(hint, 9).x;
    {
        // A long name is cut short of the hint.
        const ImVec2 origin = ImGui::GetWindowPos();
        // The clip ends `kGap` short of the hint; its bottom is set far down so only the right
        // edge cuts.
        ScopedClipRect clip({origin.x + row.left(), origin.y}, {origin.x + hint_x - kGap, origin.y + 1e6f});
        row.at(row.left(), 11);
        label("\u25A3 " + std::string(last_part(item_name(app.preview))), 11, palette.text, "preview.title");
    }
    row.at(hint_x, 9);
    label(hint, 9, palette.text_muted, "preview.hint");
    // The close button is as tall as the row, so it starts at the row's top.
    row.at(close_x, height);
    if (pressed(panel_button(close, 12, palette.text_secondary))) app.preview_visible = false;
    probe::item("preview.close");
}

void preview_message_view(const std::string& message, const Palette& palette) {
    // The message starts at 30% of the column's height (`kTopShare`) and wraps to the column's
    // width, with a minimum of 1.
    CenteredColumn column;
    column.space(column.height() * kTopShare);
    const float wrap = std::max(1.0f, column.width());
    const ImRect rect = column.allocate(measure_text(message, 12, wrap));
    paint_italic(ImGui::GetWindowDrawList(), rect.Min, message, 12, to_u32(palette.text_muted), wrap);
    probe::area("preview.message", rect.Min, rect.Max);
}

void preview_loading_view(const Palette& palette) {
    CenteredColumn column;
    column.space(column.height() * kTopShare);
    column.spinner();
    column.text("Loading preview...", 11, palette.text_muted);
    probe::item("preview.loading");
}

void image_preview_view(KorvanApp& app, const ImagePreview& image) {
    const ImVec2 area = ImGui::GetContentRegionAvail();
    // The fitted size keeps the image's aspect within the area. The child's scrolling lets the
    // caption below the image come into view.
    const ImVec2 size = fit_preview_image(area, image.width, image.height);
    bool zoom = false;
    {
        ScopedChild scroll("##preview.image_scroll", {area.x, area.y});
        // Centres the image horizontally; an image as wide as the area gets no offset.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - size.x) / 2));
        // An invisible button takes the clicks and the hover cursor; the image is drawn over its
        // rectangle.
        zoom = pressed(ImGui::InvisibleButton("##preview.image", size));
        const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(kZoomInCursor);
        // Without a texture only the empty space and the caption are shown.
        if (image.texture) ImGui::GetWindowDrawList()->AddImage(image.texture->id(), rect.Min, rect.Max);
        probe::item("preview.image");
        CenteredColumn column;
        column.text(std::to_string(image.width) + "x" + std::to_string(image.height) + "  \U0001F50D Click to zoom", 9,
                    app.palette.text_muted);
        probe::item("preview.caption");
    }
    // Set after the child has ended, from the press recorded inside it.
    if (zoom) app.preview.zoom_open = true;
}

// The text as drawn: control bytes as visible marks (a NUL would end it),
// emoji (the archive listings' icons) as their glyphs. The mapped copy is made
// once, and only for a text that needs it.
const std::string& drawn_content(TextPreview& text) {
    // Control bytes take precedence over the display-only mapping. A copy is made only while
    // `drawn` is empty, so later frames return the cached one. A text that needs neither keeps
    // `drawn` empty, is shown as it is, and is checked again on each frame.
    if (!text.drawn && holds_control_bytes(text.content)) {
        text.drawn = display_text(with_control_marks(text.content));
    } else if (!text.drawn && changes_when_displayed(text.content)) {
        text.drawn = display_text(text.content);
    }
    return text.drawn ? *text.drawn : text.content;
}

void text_preview_view(TextPreview& text) {
    ScopedFont font(font_at(12, FontFamily::Monospace));
    // The text view is as large as its text, so long lines scroll sideways in
    // the area around it instead of inside it.
    ScopedChild scroll("##preview.text_scroll", ImGui::GetContentRegionAvail(), false,
                       ImGuiWindowFlags_HorizontalScrollbar);
    const ImVec2 area = ImGui::GetContentRegionAvail();
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const std::string& content = drawn_content(text);
    const ImVec2 extent = ImGui::CalcTextSize(content.data(), content.data() + content.size());
    // Adds frame padding, one font size of width and one line of height beyond the text, and never
    // shrinks below the visible area.
    const ImVec2 size{std::max(area.x, extent.x + padding.x * 2 + ImGui::GetFontSize()),
                      std::max(area.y, extent.y + padding.y * 2 + ImGui::GetTextLineHeightWithSpacing())};
    // Read-only: the toolkit never writes into the buffer, the text stays selectable.
    ImGui::InputTextMultiline("##preview.text", const_cast<char*>(content.c_str()), content.size() + 1, size,
                              ImGuiInputTextFlags_ReadOnly);
    probe::item("preview.text");
}

}  // namespace

ImVec2 fit_preview_image(ImVec2 area, std::uint32_t width, std::uint32_t height) {
    // A height of 0 counts as 1. When the area is relatively wider than the image, height limits,
    // otherwise width does. For example, an area of 400×300 and an image of 800×400 (aspect 2)
    // give 400/300 < 2, so 400×200. Each side is then kept within the area and at least 1.
    const float aspect = static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1));
    ImVec2 size = area.x / area.y > aspect ? ImVec2(area.y * aspect, area.y) : ImVec2(area.x, area.x / aspect);
    size.x = std::max(std::min(size.x, area.x), 1.0f);
    size.y = std::max(std::min(size.y, area.y), 1.0f);
    return size;
}

void render_preview_panel(KorvanApp& app) {
    preview_header(app);
    ImGui::Separator();
    preview_title_row(app);
    ImGui::Separator();
    PreviewState& preview = app.preview;
    // An error is shown even when an image or text is also set; with none of the three the loading
    // view appears.
    if (preview.error) {
        preview_message_view(*preview.error, app.palette);
    } else if (preview.image) {
        image_preview_view(app, *preview.image);
    } else if (preview.text) {
        text_preview_view(*preview.text);
    } else {
        preview_loading_view(app.palette);
    }
}

}  // namespace korvan
