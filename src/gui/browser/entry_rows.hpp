// The cells of the archive entry list: the header row, one body row with its
// mouse handling, and the texts the cells show.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "gui/browser/entry_list.hpp"
#include "gui/core/archive_view.hpp"

namespace korvan {

inline constexpr float kEntryHeaderHeight = 24.0f;
inline constexpr float kEntryRowHeight = 20.0f;

// The glyph of the first column: "▶" for folders, else by the name's suffix.
std::string_view entry_glyph(const ArchiveBrowseItem& item);
// The Kind column: "Folder" for folders, else by the text after the last "."
// of the lowered name ("Document" when it is not known).
std::string_view kind_label(const ArchiveBrowseItem& item);

// "Name", or inside a folder "Name  /docs/img".
std::string name_header_text(std::string_view browse_prefix);
// Size: file rows their size (0 B when unknown); folders "--" when unknown.
std::string size_cell_text(const ArchiveBrowseItem& item);
// Packed: "--" when unknown.
std::string packed_cell_text(const ArchiveBrowseItem& item);
// "2024-03-07 09:05", or "-" without a date.
std::string modified_cell_text(const std::optional<EntryDateTime>& modified);

// What every row of one frame shares.
struct EntryRowsFrame {
    const ArchiveRows& rows;
    std::size_t parent_rows = 0;  // 1 when row 0 is the parent row
    bool inside_folder = false;   // `browse_prefix` was set when the frame began
    bool nested = false;          // `archive_stack` was not empty
    EntryListOutcome& outcome;
};

// The header row of the table begun by the caller.
void file_list_header(bool inside_folder, std::string_view browse_prefix);
// Row `row` (0 is the parent row when there is one): its seven cells, then its
// clicks, double clicks and context menu. Clicks select and preview at once;
// whatever would change the rows goes into the frame's outcome.
void file_list_row(KorvanApp& app, const EntryRowsFrame& frame, std::size_t row);

}  // namespace korvan
