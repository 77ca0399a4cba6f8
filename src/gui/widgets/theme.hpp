// The palette mapped onto the toolkit's style, and the three button looks
// the views share.
#pragma once

#include <imgui.h>

#include <string_view>

#include "gui/app.hpp"

namespace korvan {

ImU32 to_u32(Rgba colour);
ImVec4 to_vec4(Rgba colour);

// `accent` scaled by 0.25 in linear light, alpha included: the selection tint.
Rgba selection_tint(Rgba accent);
// Each channel scaled by `factor` in linear light (sRGB decoded, scaled,
// encoded again) and the alpha by `factor`: a premultiplied result.
Rgba multiply_linear(Rgba colour, float factor);

// Starts from the stock dark or light colours and installs the palette's
// widget fills, outlines, text, selection and window fill.
void apply_visuals(ImGuiStyle& style, bool dark_mode, const Palette& palette);
// The same on the current context's style.
void apply_visuals(bool dark_mode, const Palette& palette);

// The four theme controls: sets dark_mode and palette to match, then applies them.
void set_theme(KorvanApp& app, bool dark_mode);

// Buttons; each returns whether it was clicked. Labels are program texts (they
// may hold "##" IDs and emoji, see glyphs.hpp); never pass names as labels.
// Secondary: 13 pt `text` on `button_bg`, outline `button_border`, at least 100 x 28.
bool secondary_button(std::string_view label, const Palette& palette, ImVec2 min_size = {100, 28});
// Primary: 13 pt `on_accent` on `accent`, no outline.
bool primary_button(std::string_view label, const Palette& palette, ImVec2 min_size);
// Small: 12 pt in `colour`, transparent, no outline, at least 24 high.
inline const ImVec2 kSmallButtonMin{0, 24};
bool small_button(std::string_view label, Rgba colour);
// Frameless: `font_size` pt in `colour`, nothing painted behind it, hovered or not.
bool frameless_button(std::string_view label, float font_size, Rgba colour, ImVec2 min_size = {0, 0},
                      float rounding = 0.0f);
// The size any of these buttons takes for `label` at `font_size` pt.
ImVec2 button_size(std::string_view label, float font_size, ImVec2 min_size = {0, 0});

// Any other look: its font size, colours, outline and corner rounding.
struct ButtonLook {
    float font_size = 13.0f;
    ImU32 text = 0;
    ImU32 fill = 0;
    ImU32 fill_hovered = 0;
    ImU32 fill_active = 0;
    float outline = 0.0f;
    ImU32 outline_colour = 0;
    float rounding = 6.0f;
    ImU32 outline_hovered = 0;  // the outline's colour under the pointer; 0 keeps `outline_colour`
};
bool styled_button(std::string_view label, const ButtonLook& look, ImVec2 min_size);
bool styled_button(std::string_view label, ImVec2 min_size, float font_size, ImU32 text, ImU32 fill,
                   ImU32 fill_hovered, ImU32 fill_active, float outline, ImU32 outline_colour, float rounding);

}  // namespace korvan
