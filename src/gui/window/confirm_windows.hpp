// Bodies of the "Confirm Delete" and "Unsaved Changes" windows. Neither
// blocks the rest of the window; each stays until it is answered.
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

// Asks about the action waiting in `pending_close`; `edit_count` is the
// number of queued edits while browsing, else 0. "Apply & Close" ("Apply &
// Extract", "Apply & Test" for a job waiting) writes the edits and leaves the
// action waiting for their success; "Discard" runs it now (Quit closes the
// main window; a job runs on the archive as it is on disk); "Cancel" drops it.
void render_unsaved_changes(KorvanApp& app, std::size_t edit_count);

}  // namespace korvan
