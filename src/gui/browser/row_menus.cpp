#include "gui/browser/row_menus.hpp"

#include <imgui.h>

#include <string>

#include "gui/widgets/keys.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"

namespace korvan {
namespace {

using FsLine = MenuLine<FsRowAction>;

constexpr FsLine kSeparator{};

// A separator with 3 points above and below it.
void menu_separator() {
    constexpr float kHalfSpacing = 3.0f;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - style.ItemSpacing.y + kHalfSpacing);
    ScopedStyleVar spacing(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, kHalfSpacing));
    ImGui::Separator();
}

// Draws the lines; each item is recorded for tests under "row_menu." and its
// label without the leading blanks.
// Escape closes the pop-up without a choice (the toolkit's keyboard
// navigation, which would do it, is off).
template <class Choice>
std::optional<Choice> draw_menu(const std::vector<MenuLine<Choice>>& lines) {
    if (ImGui::IsKeyPressed(key::Escape)) {
        ImGui::CloseCurrentPopup();
        return std::nullopt;
    }
    std::optional<Choice> chosen;
    for (const MenuLine<Choice>& line : lines) {
        if (line.is_separator()) {
            menu_separator();
            continue;
        }
        const std::string label(line.label);  // program texts, never names
        if (ImGui::MenuItem(label.c_str())) chosen = line.choice;
        const auto first = line.label.find_first_not_of(' ');
        probe::item("row_menu." + std::string(line.label.substr(first)));
    }
    return chosen;
}

// The items both file-system menus share around the one of their own.
std::vector<FsLine> fs_lines(bool is_file, std::optional<FsLine> own) {
    std::vector<FsLine> lines{{"  Open", FsRowAction::Open}};
    if (is_file) lines.push_back({"  Open with TextEdit", FsRowAction::OpenWithTextEdit});
    if (own) {
        lines.push_back(kSeparator);
        lines.push_back(*own);
    }
    lines.push_back(kSeparator);
    lines.push_back({"  Show in Finder", FsRowAction::ShowInFinder});
    return lines;
}

}  // namespace

std::vector<MenuLine<EntryRowAction>> entry_menu_lines(bool is_file) {
    using enum EntryRowAction;
    if (!is_file) return {{"  Delete      F8", Delete}};
    return {{"  View        F3", View},     {"  Edit        F4", Edit},    {},
            {"  Extract to...  F5", ExtractTo}, {"  Move to...   F6", MoveTo}, {},
            {"  Delete      F8", Delete}};
}

std::vector<FsLine> target_row_menu_lines(bool is_file, bool archive_open) {
    if (!archive_open) return fs_lines(is_file, std::nullopt);
    return fs_lines(is_file, FsLine{"  Extract Here", FsRowAction::ExtractHere});
}

std::vector<FsLine> left_row_menu_lines(bool is_file, bool archive_open) {
    if (!archive_open || !is_file) return fs_lines(is_file, std::nullopt);
    return fs_lines(is_file, FsLine{"  Add to Archive", FsRowAction::AddToArchive});
}

std::optional<EntryRowAction> entry_context_menu(bool is_file) { return draw_menu(entry_menu_lines(is_file)); }

std::optional<FsRowAction> target_row_menu(bool is_file, bool archive_open) {
    return draw_menu(target_row_menu_lines(is_file, archive_open));
}

std::optional<FsRowAction> left_row_menu(bool is_file, bool archive_open) {
    return draw_menu(left_row_menu_lines(is_file, archive_open));
}

}  // namespace korvan
