// What the two folder panes share beyond the table: their keys, the
// outcomes of their table and one frame of either pane. Their differences
// (which pane state, which listing, which menu and its actions, when keys
// act) are the data of FsPaneKind.
#pragma once

#include <cstddef>
#include <optional>

#include "gui/app.hpp"
#include "gui/browser/entry_list.hpp"
#include "gui/browser/fs_table.hpp"

namespace korvan {

struct FsPaneKind {
    TargetPaneState KorvanApp::*pane;
    bool right;  // the right pane: its keys act while `right_pane_focused` is set, a click sets it
    void (*refresh)(KorvanApp&);
    FsRowMenu menu;
    // Carries out a row menu choice on the row whose `disk_name` is `name`;
    // Open on a file also serves double clicks, Enter and Space.
    void (*apply_action)(KorvanApp&, const std::string& name, FsRowAction action, bool is_dir);
    const char* id;
};

extern const FsPaneKind kTargetPaneKind;
extern const FsPaneKind kLeftPaneKind;

// What the keys did: the row moved to and, when the move reached another
// row, the path whose preview is due.
struct FsKeyResult {
    std::optional<std::size_t> moved;
    std::optional<fs::path> preview;
};

// Moves, Enter or Space and Backspace on the pane; nothing while the other
// pane is active. The preview of a move is left to the caller.
FsKeyResult apply_fs_keys(KorvanApp& app, const FsPaneKind& kind, const ListKeys& keys);

// Applies the table's outcomes in order: the click (selects, activates the
// pane, previews), then the preview of `held_preview` (a key move of this
// frame), a folder double click, a file double click, the menu choice.
void apply_fs_outcome(KorvanApp& app, const FsPaneKind& kind, const FsTableOutcome& outcome,
                      std::optional<fs::path> held_preview = std::nullopt);

// Opens the row whose `disk_name` is `name`: ".." goes up, a folder is entered (both with
// no row selected and the folder re-read), a file is opened.
void open_fs_row(KorvanApp& app, const FsPaneKind& kind, const std::string& name, bool is_dir);

// The folder holding `dir`, or `dir` itself at a root.
fs::path parent_dir(const fs::path& dir);

// Reads the pane's folder again while it has no rows and the folder exists.
void refresh_if_empty(KorvanApp& app, const FsPaneKind& kind);

// One frame of the pane into the current window: a re-read while empty, the
// keys (before the table in the left pane, after it in the right), the table,
// its outcomes, and the status line.
void render_fs_pane(KorvanApp& app, const FsPaneKind& kind);

}  // namespace korvan
