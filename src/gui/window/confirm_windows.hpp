// Bodies of the "Confirm Delete", "Confirm Replace" and "Unsaved Changes"
// windows. None blocks the rest of the window; each stays until it is answered.
#pragma once

#include <cstddef>
#include <string>

#include "gui/app.hpp"

namespace korvan {

// "Delete folder "{}" and all contents?" or "Delete "{}"?" with the item's
// last component (empty when it is not an ordinary name).
std::string delete_question(const fs::path& item, bool is_dir);

// Asks about `pending_delete`: "Delete" removes the item (a link by itself,
// never what it points to) and re-reads the target pane; "Cancel" drops it.
void render_confirm_delete(KorvanApp& app);

// "{first}" is already in "{folder}". Replace it with the archive's?" for one
// name, "{first}" and {n} more of the archive's files are already in
// "{folder}". Replace them?" for more.
std::string replace_question(const PendingReplace& replace);

// Asks about `pending_replace`: "Replace" starts the extraction into the
// folder, replacing those items; "Cancel" drops it and nothing is written.
void render_confirm_replace(KorvanApp& app);

// Asks about the action waiting in `pending_close`; `edit_count` is the
// number of queued edits while browsing, else 0. "Apply & Close" ("Apply &
// Extract", "Apply & Test" for a job waiting) writes the edits and leaves the
// action waiting for their success; "Discard" runs it now (Quit closes the
// main window; a job runs on the archive as it is on disk); "Cancel" drops it.
void render_unsaved_changes(KorvanApp& app, std::size_t edit_count);

}  // namespace korvan
