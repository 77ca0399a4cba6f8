// The context menus of table rows: archive entries and file-system items.
#pragma once

#include <cstdint>
#include <optional>

namespace korvan {

enum class EntryRowAction : std::uint8_t { View = 0, Edit = 1, ExtractTo = 2, MoveTo = 3, Delete = 4 };
enum class FsRowAction : std::uint8_t { Open = 0, OpenWithTextEdit = 1, AddToArchive = 2, ExtractHere = 3, ShowInFinder = 4 };

// Each draws its items into the pop-up the row opened and returns the item
// clicked in this frame, if any.
std::optional<EntryRowAction> entry_context_menu(bool is_file);
std::optional<FsRowAction> target_row_menu(bool is_file, bool archive_open);
std::optional<FsRowAction> left_row_menu(bool is_file, bool archive_open);

}  // namespace korvan
