/*
 * Draws the bottom bar shown while browsing. It holds seven function-key buttons from a fixed
 * table, an Extract button that is disabled while no archive path is set, and an Apply button that
 * appears only while edits are queued. Button widths are shares of the available width. Clicks are
 * only recorded while the row is drawn, and the chosen operation runs once the whole row is
 * complete.
 */
#include "gui/window/fkey_bar.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "gui/core/fkeys.hpp"
#include "gui/core/launchers.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/widgets/theme.hpp"

namespace korvan {
namespace {

constexpr float kButtonHeight = 22.0f;
constexpr float kFontSize = 11.0f;
// Fill of the Apply button, which is drawn with white text.
constexpr ImU32 kApplyFill = IM_COL32(200, 80, 80, 255);

struct FunctionKeyButton {
    const char* label;  // "{key} {word}"
    const char* probe_name;
    void (*run)(KorvanApp&);
};

// Order F2 to F8; each label is paired with the function its click runs.
constexpr FunctionKeyButton kButtons[] = {
    {"F2 Add", "fkey.F2", &fkey_add},        {"F3 View", "fkey.F3", &fkey_view},
    {"F4 Edit", "fkey.F4", &fkey_edit},      {"F5 Copy", "fkey.F5", &fkey_copy},
    {"F6 Move", "fkey.F6", &fkey_move},      {"F7 NewDir", "fkey.F7", &fkey_new_folder},
    {"F8 Delete", "fkey.F8", &fkey_delete},
};

// The toolkit's own outline, for the two accent buttons.
ButtonLook accent_look(ImU32 text, ImU32 fill) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Border width and colour are taken from the toolkit's style, with a corner radius of 4.
    return {kFontSize, text, fill, fill, fill, style.FrameBorderSize, ImGui::GetColorU32(ImGuiCol_Border), 4.0f};
}

enum class BarChoice { None, FunctionKey, Extract, Apply };

}  // namespace

void render_fkey_bar(KorvanApp& app) {
    const Palette palette = app.palette;
    const auto* browsing = std::get_if<state::Browsing>(&app.state);
    const std::size_t edit_count = browsing ? browsing->pending_edits.size() : 0;
    // The width is split into units: seven key buttons of 1 unit, plus Extract and Apply of 1.2
    // each, use 9.4 units and leave 0.6 unit and 50 pixels for gaps. An available width of 1050
    // gives keys 100 wide and accent buttons 120 wide.
    const float unit = (ImGui::GetContentRegionAvail().x - 50.0f) / 10.0f;
    // Centres the 22-high row vertically; with 24 of height available the row moves down by 1, and
    // it never moves up.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (ImGui::GetContentRegionAvail().y - kButtonHeight) * 0.5f));

    BarChoice choice = BarChoice::None;
    void (*operation)(KorvanApp&) = nullptr;
    const ImU32 key_fill = to_u32(palette.button_bg);
    const ButtonLook key_look{kFontSize, to_u32(palette.text), key_fill, key_fill, key_fill, 0.5f,
                              to_u32(palette.button_border), 3.0f, to_u32(palette.accent)};
    for (const FunctionKeyButton& button : kButtons) {
        if (styled_button(button.label, key_look, {unit, kButtonHeight})) {
            choice = BarChoice::FunctionKey;
            operation = button.run;
        }
        probe::item(button.probe_name);
        ImGui::SameLine();
    }
    {
        // The disabled scope closes with the block, so it covers Extract only and not Apply.
        ScopedDisabled disabled(!app.archive_path);
        const ButtonLook look = accent_look(to_u32(palette.on_accent), to_u32(palette.accent));
        if (styled_button("⇩ Extract", look, {1.2f * unit, kButtonHeight})) choice = BarChoice::Extract;
        probe::item("fkey.extract");
    }
    if (edit_count > 0) {
        ImGui::SameLine();
        // The "###" part keeps the widget ID fixed while the visible count changes, e.g. from
        // "Apply (3)" to "Apply (2)".
        const std::string label = "Apply (" + std::to_string(edit_count) + ")###fkey.apply";
        if (styled_button(label, accent_look(IM_COL32_WHITE, kApplyFill), {1.2f * unit, kButtonHeight})) {
            choice = BarChoice::Apply;
        }
        probe::item("fkey.apply");
    }

    // Because operations run only after drawing, a state change they make cannot alter the rest of
    // this frame's row.
    switch (choice) {
        case BarChoice::FunctionKey: operation(app); break;
        case BarChoice::Extract:
            extract_to_target_folder(app);
            break;
        case BarChoice::Apply: start_edit(app); break;
        case BarChoice::None: break;
    }
}

}  // namespace korvan
