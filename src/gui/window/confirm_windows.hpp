// Bodies of the "Confirm Delete" and "Unsaved Changes" windows.
#pragma once

#include <cstddef>

#include "gui/app.hpp"

namespace korvan {

void render_confirm_delete(KorvanApp& app);
// `edit_count`: the queued edits while browsing, else 0.
void render_unsaved_changes(KorvanApp& app, std::size_t edit_count);

}  // namespace korvan
