/*
 * Draws the image zoom overlay as a borderless window that covers the main viewport and is raised
 * to the front each frame. It paints a backdrop fill, then the image fitted by zoom_image_rect
 * (over a checkerboard for the third backdrop), then a bottom bar. The bar holds the image's name
 * and size, three backdrop toggles and a close button. The toggles write preview.zoom_background,
 * which later lookups read for the fill. The close button, or an invisible button over the whole
 * window, clears preview.zoom_open. Labels and buttons are recorded through probe under "zoom.*"
 * names so tests can find them.
 */
#include "gui/window/zoom_overlay.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "gui/platform/fonts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/progress_views.hpp"

namespace korvan {
namespace {

// The bottom strip's height; labels and buttons are centred half this height above the window's
// bottom edge.
constexpr float kBarHeight = 40.0f;
constexpr float kBarGap = 16.0f;
constexpr float kCheckSquare = 12.0f;
constexpr float kToggleRounding = 3.0f;
constexpr float kToggleMinHeight = 22.0f;

// One backdrop choice: its toggle's text, the fill painted over the whole window, and the grey
// used for the bar's text so it stays readable on that fill (light grey on the dark fills, dark
// grey on the light one).
struct Backdrop {
    const char* button;
    Rgba fill;  // premultiplied
    std::uint8_t grey;
};

// Indexed by preview.zoom_background; every lookup clamps that index to 2, so an out-of-range
// value shows the checkerboard entry.
constexpr std::array<Backdrop, 3> kBackdrops{{
    {"Dark", {20, 20, 20, 240}, 200},
    {"Light", {235, 235, 235, 240}, 40},
    {"Check", {40, 40, 40, 240}, 200},
}};
// The fill behind a selected toggle, converted through straight before drawing.
constexpr Rgba kSelectedFill{120, 90, 220, 200};  // premultiplied
constexpr Rgba kCheckLight{200, 200, 200, 255};
constexpr Rgba kCheckDark{160, 160, 160, 255};

// The toolkit blends straight alpha: a premultiplied colour is divided out
// (a channel brighter than its alpha, which adds light, is held at white).
ImU32 straight(Rgba c) {
    // A fully transparent colour draws nothing, and this return also avoids dividing by zero
    // below.
    if (c.a == 0) return IM_COL32(0, 0, 0, 0);
    // Rounded division by alpha: with a = 240 and v = 20, (5100 + 120) / 240 = 21, so the channel
    // is scaled back up; a channel above its alpha would pass 255 and is held there by min.
    const auto undo = [a = c.a](std::uint8_t v) { return std::min(255, (v * 255 + a / 2) / a); };
    return IM_COL32(undo(c.r), undo(c.g), undo(c.b), c.a);
}

std::string_view last_part(std::string_view name) {
    const auto slash = name.rfind('/');
    // A name without a slash is kept whole; a name ending in a slash gives an empty string.
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

void paint_checkerboard(ImDrawList* painter, const ImRect& rect) {
    int row = 0;
    // Squares start at the rect's top-left corner and alternate by the parity of row plus column;
    // the last row and column are cut at the rect's edge by the min on their far corner.
    for (float y = rect.Min.y; y < rect.Max.y; y += kCheckSquare, ++row) {
        int column = 0;
        for (float x = rect.Min.x; x < rect.Max.x; x += kCheckSquare, ++column) {
            const Rgba colour = (row + column) % 2 == 0 ? kCheckLight : kCheckDark;
            painter->AddRectFilled({x, y}, {std::min(x + kCheckSquare, rect.Max.x), std::min(y + kCheckSquare, rect.Max.y)},
                                   to_u32(colour));
        }
    }
}

// A label drawn at the cursor, vertically centred on the bar.
void bar_label(std::string_view text, float size, ImU32 colour, float bar_middle, const char* probe_name) {
    const ImVec2 extent = measure_text(text, size);
    // The y is chosen so the text's centre lands on bar_middle; the x follows the cursor, so
    // successive labels sit side by side.
    const ImVec2 at{ImGui::GetCursorScreenPos().x, bar_middle - extent.y / 2};
    paint_text(ImGui::GetWindowDrawList(), at, text, size, colour);
    probe::area(probe_name, at, {at.x + extent.x, at.y + extent.y});
    // Moves the cursor to the label's right end, so the next label or the rule starts right after
    // it.
    ImGui::SetCursorScreenPos({at.x + extent.x, ImGui::GetCursorScreenPos().y});
}

// The bar's row: buttons are placed with their centre on the bar's middle.
void at_bar(float x, float item_height, float bar_middle) { ImGui::SetCursorScreenPos({x, bar_middle - item_height / 2}); }

// The strip along the window's bottom edge (`origin`, `window`: the window's
// corner and size). Returns whether "✕ Close" was clicked.
bool bottom_bar(PreviewState& preview, const ImagePreview& image, ImVec2 origin, ImVec2 window,
                const Palette& palette) {
    // Clamped to the last backdrop so an out-of-range value cannot index past the table.
    const Backdrop& look = kBackdrops[std::min<std::size_t>(preview.zoom_background, 2)];
    const Rgba grey{look.grey, look.grey, look.grey, 255};
    // The bar's vertical centre: kBarHeight / 2 above the window's bottom edge, which is origin.y
    // + window.y.
    const float middle = origin.y + window.y - kBarHeight / 2;
    ImDrawList* painter = ImGui::GetWindowDrawList();

    ImGui::SetCursorScreenPos({origin.x + kBarGap, middle});
    bar_label(last_part(image.name), 11, to_u32(grey), middle, "zoom.name");
    // For example, a 640 by 480 image shows "  640x480" at size 10, dimmer than the name because
    // the grey is scaled by 0.7 before conversion.
    bar_label("  " + std::to_string(image.width) + "x" + std::to_string(image.height), 10,
              straight(multiply_linear(grey, 0.7f)), middle, "zoom.size");
    // A 20-point vertical rule, placed kBarGap + 3 points past the end of the size label.
    const float rule_x = ImGui::GetCursorScreenPos().x + kBarGap + 3;
    painter->AddLine({rule_x, middle - 10}, {rule_x, middle + 10}, ImGui::GetColorU32(ImGuiCol_Separator));

    float x = rule_x + 3 + 8;
    const Rgba unselected = multiply_linear(grey, 0.8f);
    for (std::uint8_t value = 0; value < kBackdrops.size(); ++value) {
        // Used only to centre the toggle on the bar. It is the height zoom_toggle_button gives
        // itself if its 10-point text measures 10 points high, and never less than
        // kToggleMinHeight.
        const float height = std::max(kToggleMinHeight, 10 + ImGui::GetStyle().FramePadding.y * 2);
        at_bar(x, height, middle);
        // Clicking the toggle that is already selected stores the same value again.
        if (zoom_toggle_button(unselected, kBackdrops[value].button, preview.zoom_background == value, palette)) {
            preview.zoom_background = value;
        }
        probe::item(std::string("zoom.") + kBackdrops[value].button);
        // The next toggle starts after this one plus the style's item spacing.
        x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
    }

    const char* close = "\u2715 Close";
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // The button's size is worked out before drawing (padded 11-point text), so it can be
    // right-aligned kBarGap points in from the window's right edge.
    const ImVec2 close_size{measure_text(close, 11).x + padding.x * 2, 11 + padding.y * 2};
    at_bar(origin.x + window.x - kBarGap - close_size.x, close_size.y, middle);
    constexpr ImU32 clear = IM_COL32(0, 0, 0, 0);
    // Text in the bar's grey; the colours passed as clear are fully transparent.
    const bool closed = styled_button(close, close_size, 11, to_u32(grey), clear, clear, clear, 0, 0, kToggleRounding);
    probe::item("zoom.close");
    return closed;
}

}  // namespace

// Fits by comparing aspects. A 1120 by 960 window gives a 1000 by 800 box (ratio 1.25). A 2000 by
// 1000 image (aspect 2) is wider than that, so its size is 1000 by 500, centred at (560, 460).
// Images smaller than the box are scaled up. A height of 0 counts as 1. The result is relative to
// the window's corner.
ImRect zoom_image_rect(ImVec2 window, std::uint32_t width, std::uint32_t height) {
    const ImVec2 box{window.x - 120, window.y - 160};
    const float aspect = static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1));
    const ImVec2 size = aspect < box.x / box.y ? ImVec2(box.y * aspect, box.y) : ImVec2(box.x, box.x / aspect);
    const ImVec2 centre{window.x / 2, window.y / 2 - 20};
    return {{centre.x - size.x / 2, centre.y - size.y / 2}, {centre.x + size.x / 2, centre.y + size.y / 2}};
}

// Built on an invisible button so the fill, outline and text are painted here by hand. The text is
// also the button's ImGui ID, so each toggle's text must differ within the window.
bool zoom_toggle_button(Rgba text_colour, const char* text, bool selected, const Palette& palette) {
    const std::string shown = display_text(text);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 extent = measure_text(text, 10);
    // Text plus the frame padding on each side, never lower than kToggleMinHeight.
    const ImVec2 size{extent.x + padding.x * 2, std::max(kToggleMinHeight, extent.y + padding.y * 2)};
    const bool clicked = ImGui::InvisibleButton(text, size);
    const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImDrawList* painter = ImGui::GetWindowDrawList();
    if (selected) painter->AddRectFilled(rect.Min, rect.Max, straight(kSelectedFill), kToggleRounding);
    // The theme's outline for the state: at rest, hovered, or none while pressed.
    if (!ImGui::IsItemActive()) {
        const Rgba outline = ImGui::IsItemHovered() ? palette.accent : palette.button_border;
        painter->AddRect(rect.Min, rect.Max, to_u32(outline), kToggleRounding, 0, 1.0f);
    }
    // A selected toggle's text is opaque white over the violet fill; otherwise the caller's
    // premultiplied colour is converted.
    const ImU32 colour = selected ? IM_COL32(255, 255, 255, 255) : straight(text_colour);
    // Centres the text in the button's box on both axes.
    paint_text(painter, {rect.Min.x + (size.x - extent.x) / 2, rect.Min.y + (size.y - extent.y) / 2}, text, 10, colour);
    return clicked;
}

void render_zoom_overlay(KorvanApp& app) {
    PreviewState& preview = app.preview;
    // With no image there is nothing to draw, so the overlay closes itself instead of leaving
    // zoom_open set.
    if (!preview.image) {
        preview.zoom_open = false;
        return;
    }
    const ImagePreview& image = *preview.image;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 window = viewport->Size;
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(window);
    // Zero padding, border and rounding make the window start exactly at the viewport's corner and
    // cover it edge to edge.
    ScopedStyleVar padding(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ScopedStyleVar border(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ScopedStyleVar rounding(ImGuiStyleVar_WindowRounding, 0.0f);
    // NoBackground because the backdrop is painted by hand below; NoScrollWithMouse so the wheel
    // does not scroll the overlay.
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                       ImGuiWindowFlags_NoScrollWithMouse;
    ScopedWindow overlay("##korvan.zoom", nullptr, flags);
    // Raised every frame so the overlay draws above every other window.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 origin = viewport->Pos;
    // Clamped like the bar's lookup; the value 2 also selects the checkerboard under the image.
    const std::uint8_t background = std::min<std::uint8_t>(preview.zoom_background, 2);
    painter->AddRectFilled(origin, {origin.x + window.x, origin.y + window.y}, straight(kBackdrops[background].fill));

    ImRect rect = zoom_image_rect(window, image.width, image.height);
    // zoom_image_rect works in window-relative points; this moves the rect to screen coordinates
    // on the viewport.
    rect.Translate(origin);
    // Keeps the rect at least one point wide and high, for windows so small that the fitted box
    // would collapse or turn negative.
    rect.Max = {std::max(rect.Max.x, rect.Min.x + 1), std::max(rect.Max.y, rect.Min.y + 1)};
    if (background == 2) paint_checkerboard(painter, rect);
    // Without a texture only the backdrop and any checkerboard show, and the image area is still
    // recorded.
    if (image.texture) painter->AddImage(image.texture->id(), rect.Min, rect.Max);
    probe::area("zoom.image", rect.Min, rect.Max);

    const bool closed = bottom_bar(preview, image, origin, window, app.palette);
    // Last, so the bar's buttons take the pointer before the backdrop does.
    ImGui::SetCursorScreenPos(origin);
    // The backdrop button covers the whole window, image included, so a click anywhere outside the
    // bar's buttons closes the overlay.
    const bool backdrop = ImGui::InvisibleButton("##zoom.backdrop", window);
    probe::item("zoom.backdrop");
    // Closing only clears zoom_open; the rest of this frame's drawing still completes.
    if (closed || backdrop) preview.zoom_open = false;
}

}  // namespace korvan
