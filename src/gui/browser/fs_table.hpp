// The file-system table both folder panes draw: glyph, name and size of each
// row of a local folder, with clicks, double clicks and the row menu reported
// as outcomes for the pane to apply after the table; and the status line
// below it. Only the rows in view are laid out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app.hpp"
#include "gui/browser/row_menus.hpp"

namespace korvan {

inline constexpr float kFsHeaderHeight = 22.0f;
inline constexpr float kFsRowHeight = 20.0f;

// The menu a pane's rows carry: `target_row_menu` or `left_row_menu`.
using FsRowMenu = std::optional<FsRowAction> (*)(bool is_file, bool archive_open);

struct FsMenuChoice {
    std::string name;
    FsRowAction action{};
    bool is_dir = false;
};

// What the rows reported in one frame; a later row replaces an earlier one.
// Rows are named by their `disk_name`, what paths are built from.
struct FsTableOutcome {
    std::optional<std::size_t> clicked;
    std::optional<std::string> folder_double_click;  // ".." included
    std::optional<std::string> file_double_click;
    std::optional<FsMenuChoice> menu_choice;
};

struct FsTableInput {
    const std::vector<FsEntry>& rows;
    std::optional<std::size_t> selected;  // may lie past the end: then no row is selected
    const Palette& palette;
    bool archive_open = false;
    FsRowMenu menu = nullptr;
    std::string_view probe_name;             // rows are recorded as "{probe_name}.row{i}"
    std::optional<std::size_t> scroll_to{};  // a row to bring into view
};

// The name's colour: `on_accent` when selected, `accent` for folders and "..", else `text`.
Rgba fs_name_colour(const FsEntry& row, bool selected, const Palette& palette);

// Draws the table into the current window's remaining area.
FsTableOutcome fs_table(const FsTableInput& input);

// "12 items", "12 items  |  Photos selected", "12 items  |  a.txt (1.0 KiB)".
std::string pane_status_text(const std::vector<FsEntry>& rows, std::optional<std::size_t> selected);
// The status line at the bottom-left of the current window's remaining area.
void pane_status_line(Rgba muted, const std::vector<FsEntry>& rows, std::optional<std::size_t> selected);

// One line of `text` in `colour`, cut with "..." to `width`.
void ellipsis_text(std::string_view text, Rgba colour, float width);

}  // namespace korvan
