/*
 * Lays out and paints short-lived notices stacked in the window's top-right corner. layout_toasts
 * turns each Toast into a ToastCard, sizing it from the measured icon and message and placing it
 * in a column that starts 60 from the top. Each card's colours are scaled by toast_opacity.
 * render_toasts paints the cards on the foreground draw list and then erases toasts past their
 * lifetime. Each card points into app.toasts, so it is valid only while that vector is unchanged.
 */
#include "gui/window/toast_view.hpp"

#include <algorithm>

#include "gui/widgets/probe.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/progress_views.hpp"

namespace korvan {
namespace {

constexpr float kIconSize = 16;
constexpr float kTextSize = 12;
constexpr float kMarginX = 12;
constexpr float kMarginY = 8;
constexpr float kIconGap = 6;
constexpr float kCardGap = 4;

struct ToastLook {
    const char* icon;
    Rgba fill;
    Rgba accent;
};

// The kinds keep these colours in every theme.
ToastLook look_of(ToastKind kind) {
    switch (kind) {
        case ToastKind::Info: return {"\xE2\x93\x98", {40, 40, 50, 255}, {100, 140, 255, 255}};
        case ToastKind::Warn: return {"\xE2\x9A\xA0", {60, 50, 20, 255}, {255, 200, 50, 255}};
        case ToastKind::Error: break;
    }
    return {"\xE2\x9C\x96", {60, 20, 20, 255}, {255, 80, 80, 255}};
}

double age_of(const Toast& toast, Instant now) {
    // A clock reading earlier than the creation time counts as age 0, which keeps the opacity at 0
    // instead of negative.
    if (now < toast.created) return 0.0;
    return std::chrono::duration<double>(now - toast.created).count();
}

ImU32 with_alpha(Rgba colour, float opacity, int full) {
    // The alpha comes from `full` scaled by the opacity, not from the colour's own alpha: opacity
    // 0.5 with full 220 gives 110.
    colour.a = static_cast<std::uint8_t>(opacity * static_cast<float>(full));
    return to_u32(colour);
}

}  // namespace

float toast_opacity(double age, float lifetime) {
    // Fades in linearly over the first 0.3 s and out over the last second. Age 0.15 gives 0.5;
    // with lifetime 5, age 4.5 gives 0.5; any age past the lifetime gives 0.
    if (age < 0.3) return static_cast<float>(age / 0.3);
    if (age > lifetime - 1.0) return static_cast<float>(std::max(lifetime - age, 0.0));
    return 1.0f;
}

std::vector<ToastCard> layout_toasts(const std::vector<Toast>& toasts, Instant now, ImVec2 display) {
    // Cards are at most 420 wide, or 40 narrower than the display when that is less.
    const float limit = std::min(display.x - 40, 420.0f);
    std::vector<ToastCard> cards;
    float widest = 0;
    float y = 60;
    for (const auto& toast : toasts) {
        const ToastLook look = look_of(toast.kind);
        const float a = toast_opacity(age_of(toast, now), toast.lifetime);
        const ImVec2 icon = measure_text(look.icon, kIconSize);
        const ImVec2 message = measure_text(toast.message, kTextSize);
        const float row = std::max(icon.y, message.y);
        const float width = std::min(kMarginX * 2 + icon.x + kIconGap + message.x, limit);
        const float height = kMarginY * 2 + row;
        ToastCard card;
        // Cards are first laid out at x 0; the loop after this one shifts them all by the same
        // amount.
        card.card = ImRect(0, y, width, y + height);
        card.icon_pos = ImVec2(kMarginX, y + kMarginY + (row - icon.y) / 2);
        card.text_pos = ImVec2(kMarginX + icon.x + kIconGap, y + kMarginY + (row - message.y) / 2);
        card.fill = with_alpha(look.fill, a, 220);
        card.accent = with_alpha(look.accent, a, 200);
        card.text = with_alpha({240, 240, 240, 255}, a, 255);
        card.icon = look.icon;
        card.toast = &toast;
        cards.push_back(card);
        widest = std::max(widest, width);
        y += height + kCardGap;
    }
    // The stack's top-right corner sits 16 left of the right edge; cards align left within it.
    const float left = display.x - 16 - widest;
    for (auto& card : cards) {
        card.card.Translate(ImVec2(left, 0));
        card.icon_pos.x += left;
        card.text_pos.x += left;
    }
    return cards;
}

bool render_toasts(KorvanApp& app) {
    if (app.toasts.empty()) return false;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImDrawList* painter = ImGui::GetForegroundDrawList();
    for (const auto& card : layout_toasts(app.toasts, app.seams.now(), display)) {
        painter->AddRectFilled(card.card.Min, card.card.Max, card.fill, 8);
        painter->AddRect(card.card.Min, card.card.Max, card.accent, 8, 0, 1);
        // Not wrapped: a message wider than the card is cut at its inner margin.
        painter->PushClipRect(card.card.Min, ImVec2(card.card.Max.x - kMarginX, card.card.Max.y), true);
        paint_text(painter, card.icon_pos, card.icon, kIconSize, card.accent);
        paint_text(painter, card.text_pos, card.toast->message, kTextSize, card.text);
        painter->PopClipRect();
        // The number in the probe name is the toast's index in app.toasts.
        probe::area("toast." + std::to_string(card.toast - app.toasts.data()), card.card.Min, card.card.Max);
    }
    const Instant now = app.seams.now();
    // Erasing happens only after drawing, so the cards' toast pointers stay valid while they are
    // in use.
    std::erase_if(app.toasts, [now](const Toast& toast) { return age_of(toast, now) > toast.lifetime; });
    return true;
}

}  // namespace korvan
