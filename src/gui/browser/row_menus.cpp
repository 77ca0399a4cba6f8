#include "gui/browser/row_menus.hpp"

namespace korvan {

std::optional<EntryRowAction> entry_context_menu(bool) { return std::nullopt; }
std::optional<FsRowAction> target_row_menu(bool, bool) { return std::nullopt; }
std::optional<FsRowAction> left_row_menu(bool, bool) { return std::nullopt; }

}  // namespace korvan
