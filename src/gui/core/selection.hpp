// What the file operations act on: the selected row of the target pane, or the
// selected entry of the open archive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gui/app.hpp"

namespace korvan {

// A row of the target pane, never the parent row "..".
struct TargetItem {
    fs::path path;     // the pane's folder joined with the row's `disk_name`
    std::string name;  // as shown: for messages, never for paths
    bool is_dir = false;
};

// The target pane's selected row when it exists and is not "..".
std::optional<TargetItem> selected_target_item(const KorvanApp& app);

// While browsing: the entry whose index is the first member of the selection
// set (the set keeps no order, so any selected entry); else none.
const EntryInfo* selected_archive_entry(const KorvanApp& app);

// The same for an operation that reads the open archive: with no archive
// open the warning "No archive open", with no entry selected the warning
// "No archive entry selected", and none.
const EntryInfo* archive_entry_or_warn(KorvanApp& app);

// The last component of an archive name, trailing slashes ignored, invalid
// UTF-8 replaced: "docs/readme.txt" and "docs/readme.txt/" give "readme.txt".
std::string entry_file_name(std::string_view name);

}  // namespace korvan
