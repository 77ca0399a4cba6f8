// The context menus of table rows: archive entries and file-system items.
//
// A row opens the pop-up on a secondary click and calls its menu inside it:
//   if (ScopedPopupContextItem menu("row_menu"); menu) outcome.choice = target_row_menu(!row.is_dir, open);
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korvan {

enum class EntryRowAction : std::uint8_t { View = 0, Edit = 1, ExtractTo = 2, MoveTo = 3, Delete = 4 };
enum class FsRowAction : std::uint8_t { Open = 0, OpenWithTextEdit = 1, AddToArchive = 2, ExtractHere = 3, ShowInFinder = 4 };

// Each draws its items into the pop-up the row opened and returns the item
// clicked in this frame, if any (a click also closes the pop-up).
std::optional<EntryRowAction> entry_context_menu(bool is_file);
std::optional<FsRowAction> target_row_menu(bool is_file, bool archive_open);
std::optional<FsRowAction> left_row_menu(bool is_file, bool archive_open);

// One line of a menu, top to bottom: an item and its choice, or a separator.
template <class Choice>
struct MenuLine {
    std::string_view label;  // empty for a separator
    Choice choice{};
    bool is_separator() const { return label.empty(); }
};

// The lines each menu shows for a row.
std::vector<MenuLine<EntryRowAction>> entry_menu_lines(bool is_file);
std::vector<MenuLine<FsRowAction>> target_row_menu_lines(bool is_file, bool archive_open);
std::vector<MenuLine<FsRowAction>> left_row_menu_lines(bool is_file, bool archive_open);

}  // namespace korvan
