// Actions that leave the open archive (open another, close it, quit) or
// start a job whose end lists it again (extract, test): queued edits would
// be lost by either.
#pragma once

#include "gui/app.hpp"

namespace korvan {

// Runs `action` without the window host: OpenArchive opens its archive;
// ExtractArchive and TestArchive start their job; Quit and CloseArchive
// close the archive and return to the drop zone (the window stays open).
void execute_close_action_no_ctx(KorvanApp& app, CloseAction action);

// Runs `action`, unless the open archive has queued edits: then the
// "Unsaved Changes" window asks first and the action waits in `pending_close`.
void confirm_or_execute_close(KorvanApp& app, CloseAction action);

}  // namespace korvan
