// Function-key file operations (F2 to F8), run on the user-interface thread.
// Each acts on the active pane: with `right_pane_focused` on, the selected row
// of the target pane; with it off, the selected entry of the open archive.
// Every outcome is told by a toast.
#pragma once

#include <optional>
#include <string_view>

#include "gui/app.hpp"

namespace korvan {

// F2: asks for files to add to the open archive.
void fkey_add(KorvanApp& app);
// F3: opens the item, or a temporary copy of the entry, with its default application.
void fkey_view(KorvanApp& app);
// F4: opens the file, or a temporary copy of the entry, in the text editor.
void fkey_edit(KorvanApp& app);
// F5: duplicates the file as "{name}_copy", or writes the entry into the target folder.
void fkey_copy(KorvanApp& app);
// F6: asks for a folder to move the file to, or writes the entry into the
// target folder and queues its deletion from the archive.
void fkey_move(KorvanApp& app);
// F7: makes a new folder in the target folder.
void fkey_new_folder(KorvanApp& app);
// F8: asks before deleting the item, or queues the entry's deletion.
void fkey_delete(KorvanApp& app);

// The function-key bar's "Extract": the open archive into the target pane's
// folder. When that folder already holds some of the archive's names, the
// "Confirm Replace" window asks first (`pending_replace`); queued edits are
// asked about next, as for every extraction.
void extract_to_target_folder(KorvanApp& app);

// Whether the open archive can take edits (only ZIP archives can); otherwise
// the warning "Edit not supported for {format} format: only ZIP archives are
// edited", shown before anything is queued.
bool archive_editable_or_warn(KorvanApp& app);

// Copies the selected archive entry into a fresh folder of its own inside the
// work folder `subfolder` ("korvan_view" or "korvan_edit"), mode 0600, and
// returns the copy's path; nothing after a toast.
std::optional<fs::path> extract_entry_to_temp(KorvanApp& app, std::string_view subfolder);

}  // namespace korvan
