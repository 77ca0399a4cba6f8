/*
 * Maps a Palette onto ImGui style colours and draws the shared button looks. Every button here
 * goes through styled_button, which pushes font, colours and style vars with scoped guards, sizes
 * itself with button_size and may draw a hover outline on top. secondary_button, primary_button,
 * small_button and frameless_button only fill in a look. apply_visuals resets the style to the
 * stock dark or light colours before writing palette entries, so colours not set here come from
 * the stock set. set_theme keeps app.dark_mode, app.palette and the live style in step.
 */
#include "gui/widgets/theme.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/platform/fonts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/widgets/scoped.hpp"

namespace korvan {
namespace {

constexpr float kRounding = 6.0f;

// These are the sRGB transfer curves for channels in 0..1. Scaling between them makes a change in
// brightness follow linear light rather than the encoded values.
float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

// Clamps to 0..1 before rounding to 0..255, so a factor above 1 saturates at 255 instead of
// wrapping.
std::uint8_t channel(float unit) { return static_cast<std::uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f)); }

std::uint8_t scale_linear(std::uint8_t c, float factor) {
    // For example, c = 255 with factor 0.25: 1.0 decodes to 1.0, scales to 0.25 and encodes to
    // about 0.537, which gives 137.
    return channel(linear_to_srgb(srgb_to_linear(static_cast<float>(c) / 255.0f) * factor));
}

}  // namespace

// One button drawn with the given colours and outline; the label goes
// through the glyph mapping so emoji draw.
bool styled_button(std::string_view label, const ButtonLook& look, ImVec2 min_size) {
    ScopedFont font(font_at(look.font_size));
    ScopedColor c1(ImGuiCol_Text, look.text);
    ScopedColor c2(ImGuiCol_Button, look.fill);
    ScopedColor c3(ImGuiCol_ButtonHovered, look.fill_hovered);
    ScopedColor c4(ImGuiCol_ButtonActive, look.fill_active);
    ScopedColor c5(ImGuiCol_Border, look.outline_colour);
    ScopedStyleVar v1(ImGuiStyleVar_FrameBorderSize, look.outline);
    ScopedStyleVar v2(ImGuiStyleVar_FrameRounding, look.rounding);
    // button_size applies the same display_text conversion and font size, so the measured size
    // matches the text the button shows.
    const bool clicked = ImGui::Button(display_text(label).c_str(), button_size(label, look.font_size, min_size));
    // The toolkit's button has one outline colour for every state: the hovered
    // one is drawn over it, on the same edge.
    if (look.outline_hovered != 0 && look.outline > 0 && ImGui::IsItemHovered()) {
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), look.outline_hovered,
                                            look.rounding, 0, look.outline);
    }
    return clicked;
}

bool styled_button(std::string_view label, ImVec2 min_size, float font_size, ImU32 text, ImU32 fill,
                   ImU32 fill_hovered, ImU32 fill_active, float outline, ImU32 outline_colour, float rounding) {
    // The positional form leaves outline_hovered at its default of 0, so buttons made through it
    // never get a hover outline.
    return styled_button(label, {font_size, text, fill, fill_hovered, fill_active, outline, outline_colour, rounding},
                         min_size);
}

ImVec2 button_size(std::string_view label, float font_size, ImVec2 min_size) {
    const std::string shown = display_text(label);
    ScopedFont font(font_at(font_size));
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // With the last argument true, text after "##" is not measured, matching what the button
    // shows.
    const ImVec2 text_size = ImGui::CalcTextSize(shown.c_str(), nullptr, true);
    // Each side is the larger of the minimum and the text plus padding on both sides. For example,
    // text 50 wide with padding 4 gives 58, which a minimum of 100 raises to 100.
    return {std::max(min_size.x, text_size.x + padding.x * 2), std::max(min_size.y, text_size.y + padding.y * 2)};
}

ImU32 to_u32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec4 to_vec4(Rgba c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

Rgba multiply_linear(Rgba c, float factor) {
    // Alpha is scaled directly, not through the curve. For example, alpha 255 with factor 0.25
    // gives 63.75, which rounds to 64.
    return {scale_linear(c.r, factor), scale_linear(c.g, factor), scale_linear(c.b, factor),
            channel(c.a / 255.0f * factor)};
}

Rgba selection_tint(Rgba accent) { return multiply_linear(accent, 0.25f); }

void apply_visuals(ImGuiStyle& style, bool dark_mode, const Palette& p) {
    if (dark_mode) {
        ImGui::StyleColorsDark(&style);
    } else {
        ImGui::StyleColorsLight(&style);
    }
    ImVec4* c = style.Colors;
    // Computed once and used for both the header and the text-selection backgrounds.
    const ImVec4 selection = to_vec4(selection_tint(p.accent));
    // Non-interactive widgets: labels, separators, table headers.
    c[ImGuiCol_Text] = to_vec4(p.text);
    c[ImGuiCol_Separator] = to_vec4(p.divider);
    c[ImGuiCol_TableHeaderBg] = to_vec4(p.surface_bg);
    // Inactive, hovered and pressed widgets.
    c[ImGuiCol_Button] = to_vec4(p.button_bg);
    c[ImGuiCol_ButtonHovered] = to_vec4(p.hover_bg);
    c[ImGuiCol_ButtonActive] = to_vec4(p.accent);
    c[ImGuiCol_Border] = to_vec4(p.button_border);
    c[ImGuiCol_SeparatorHovered] = to_vec4(p.accent);
    c[ImGuiCol_SeparatorActive] = to_vec4(p.accent);
    c[ImGuiCol_FrameBg] = to_vec4(p.card_bg);  // text fields take the extreme background
    c[ImGuiCol_FrameBgHovered] = to_vec4(p.hover_bg);
    c[ImGuiCol_FrameBgActive] = to_vec4(p.card_bg);
    c[ImGuiCol_CheckMark] = to_vec4(p.accent);
    c[ImGuiCol_SliderGrab] = to_vec4(p.accent);
    c[ImGuiCol_SliderGrabActive] = to_vec4(p.accent);
    c[ImGuiCol_HeaderHovered] = to_vec4(p.hover_bg);
    c[ImGuiCol_HeaderActive] = to_vec4(p.accent);
    // Selection.
    c[ImGuiCol_Header] = selection;
    c[ImGuiCol_TextSelectedBg] = selection;
    c[ImGuiCol_NavHighlight] = to_vec4(p.accent);
    // Backgrounds.
    c[ImGuiCol_TableRowBgAlt] = to_vec4(p.faint_bg);
    c[ImGuiCol_WindowBg] = to_vec4(p.window_bg);
    c[ImGuiCol_PopupBg] = to_vec4(p.window_bg);
    // The stock colour functions above set only Colors, so these sizes overwrite whatever the
    // style held before.
    style.FrameBorderSize = 1.0f;
    style.FrameRounding = kRounding;
    style.GrabRounding = kRounding;
    style.PopupRounding = kRounding;
    style.WindowRounding = kRounding;
}

void apply_visuals(bool dark_mode, const Palette& palette) { apply_visuals(ImGui::GetStyle(), dark_mode, palette); }

void set_theme(KorvanApp& app, bool dark_mode) {
    app.dark_mode = dark_mode;
    // The palette is replaced before apply_visuals reads it, so the style and the app state agree.
    app.palette = dark_mode ? dark_palette() : light_palette();
    apply_visuals(app.dark_mode, app.palette);
}

bool secondary_button(std::string_view label, const Palette& p, ImVec2 min_size) {
    const ImU32 fill = to_u32(p.button_bg);
    // The fill is the same in all three states, so the only hover feedback is the accent outline
    // given in the last field.
    const ButtonLook look{13.0f, to_u32(p.text), fill, fill, fill, 1.0f, to_u32(p.button_border), kRounding,
                          to_u32(p.accent)};
    // The minimum is raised to 100 by 28 even when the caller passes less.
    return styled_button(label, look, {std::max(min_size.x, 100.0f), std::max(min_size.y, 28.0f)});
}

bool primary_button(std::string_view label, const Palette& p, ImVec2 min_size) {
    const ImU32 accent = to_u32(p.accent);
    // An outline width of 0 also means the hover outline is never drawn.
    return styled_button(label, min_size, 13.0f, to_u32(p.on_accent), accent, accent, accent, 0.0f, 0, kRounding);
}

bool small_button(std::string_view label, Rgba colour) {
    return frameless_button(label, 12.0f, colour, kSmallButtonMin, 4.0f);
}

bool frameless_button(std::string_view label, float font_size, Rgba colour, ImVec2 min_size, float rounding) {
    constexpr ImU32 clear = IM_COL32(0, 0, 0, 0);
    // Every fill is fully transparent, so only the text shows, hovered, pressed or not.
    return styled_button(label, min_size, font_size, to_u32(colour), clear, clear, clear, 0.0f, 0, rounding);
}

}  // namespace korvan
