// What a choice in a file-system row menu does, in each pane. The pane calls
// these after its table is drawn, with the chosen row's `disk_name` and folder
// flag; they act on the pane's `current_dir` joined with those bytes.
#pragma once

#include <string>

#include "gui/app.hpp"
#include "gui/browser/row_menus.hpp"

namespace korvan {

// Open (enter a folder, or the default application), Open with TextEdit,
// Extract Here and Show in Finder; Add to Archive does nothing here.
void apply_target_row_action(KorvanApp& app, const std::string& name, FsRowAction action, bool is_dir);

// Open (enter a folder, open an archive here, or the default application),
// Open with TextEdit, Add to Archive and Show in Finder; Extract Here does
// nothing here.
void apply_left_row_action(KorvanApp& app, const std::string& name, FsRowAction action, bool is_dir);

// Writes the archive entry selected in the entry list into the target pane's
// folder, never over an item already there. Which target row was chosen
// plays no part.
void extract_here(KorvanApp& app);

}  // namespace korvan
