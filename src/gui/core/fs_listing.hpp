// The rows of the two file-system panes, re-read from their folders.
//
// A pane's rows are ".." when its folder has a parent (neither a root nor
// empty), then the folders, then everything else (files, links, also links
// to folders, special files), each group by lower-cased name with ties in the
// system's order. Shown names are NFC, invalid UTF-8 replaced; each row keeps
// the name's bytes as well, for its path. Names starting with "." are never shown. Failures are silent: an unreadable folder shows only
// the parent row, an unreadable item is a file row of size 0.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gui/app.hpp"

namespace korvan {

// How a pane shows the file name `disk_name`: NFC, invalid UTF-8 replaced.
std::string fs_shown_name(std::string_view disk_name);

// The rows of `dir` as a pane shows them.
std::vector<FsEntry> list_fs_rows(const fs::path& dir);

// Re-reads `left_pane.current_dir` into its rows; no row stays selected.
void refresh_left_dir(KorvanApp& app);
// Re-reads `target_pane.current_dir` into its rows; no row stays selected.
void refresh_target_dir(KorvanApp& app);

}  // namespace korvan
