// The archive entry list of the left pane: a seven-column table of one folder
// level of the open archive, or of the search result while `search_text` is
// set, with a parent row first while an archive is open.
//
// Each frame: the list's keys (only while the left pane is active and no text
// field has the keyboard), a redraw within 200 ms, the table (only the rows in
// view are laid out), then what the rows asked for, at most one change of
// folder or archive. The parent row is row 0, item i is row i + 1.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gui/app.hpp"
#include "gui/browser/row_menus.hpp"

namespace korvan {

// What the rows asked for while the table was drawn; a later request of the
// same kind replaces an earlier one.
struct EntryListOutcome {
    bool go_up = false;                                           // the parent row was clicked
    std::optional<std::string> enter_folder;                      // a folder row's path, double-clicked
    std::optional<std::pair<std::size_t, std::string>> open_entry;  // a real file row: entry index, path
    std::optional<std::pair<std::size_t, EntryRowAction>> menu_action;
};

// The list's keys in this frame (presses and auto-repeats, modifiers ignored).
struct ListKeys {
    bool up = false, down = false, left = false, right = false;
    bool activate = false;  // Enter or Space
    bool back = false;      // Backspace
};

// This frame's keys, or none while a text field has the keyboard focus (a
// space typed into the search field is text, not a command).
ListKeys read_list_keys();

// Moves the keyboard row, enters folders, opens entries and goes back as the
// keys ask. Nothing while the right pane is active. Returns the row moved to.
std::optional<std::size_t> apply_list_keys(KorvanApp& app, const ListKeys& keys);

// Applies the rows' requests: going up wins over entering a folder, which
// wins over opening an entry and the menu's action. `inside_folder`: whether
// `browse_prefix` was set when the rows were drawn.
void apply_entry_list_outcome(KorvanApp& app, const EntryListOutcome& outcome, bool inside_folder);

// One level up: the parent folder inside the archive, else the enclosing
// archive of a nested one, else the folder holding the archive on disk,
// shown in the left pane (the archive stays open).
void go_up_level(KorvanApp& app, bool inside_folder);

// The folder holding the open archive on disk, read afresh into the left
// pane's file-system mode with no row selected; nothing without an archive.
void show_archive_folder(KorvanApp& app);

// "docs/img/" gives "docs/", "docs/" gives "", "a/b//" gives "a/".
std::string parent_prefix(std::string_view prefix);

// The whole list, into the current drawing area.
void render_file_list_with_height(KorvanApp& app);

}  // namespace korvan
