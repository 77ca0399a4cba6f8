// The left pane of the Browsing screen: a header (the switch between the
// archive and the folder that holds it, the archive's name, its file count
// and the recent archives), a summary line, then the entry list or, in
// file-system mode, the folder table shared with the right pane.
#pragma once

#include <string>
#include <string_view>

#include "gui/app.hpp"

namespace korvan {

// The badge letter of the summary line: "Z", "7", "R", "T", "G", "B", "X", "S".
std::string_view format_badge(ArchiveFormat format);
// "G  |  1.0 KiB  →  512 B": badge, total size, compressed size.
std::string archive_summary_text(const KorvanApp& app);
// The name a recent archive's item shows: its last component ("" when none).
std::string recent_item_name(const fs::path& path);
// A recent item's colour: `accent` for the open archive, else `text`.
Rgba recent_item_colour(const KorvanApp& app, const fs::path& path);

// File-system mode: the folder table of `left_pane`.
void render_left_fs_pane(KorvanApp& app);

// The whole left pane, into the current drawing area.
void render_left_pane(KorvanApp& app);

}  // namespace korvan
