/*
 * Dispatches a close action by its variant alternative. The guard parks the action in
 * `pending_close` while the browsed archive has queued edits, and the unsaved dialog then decides
 * what becomes of it.
 */
#include "gui/core/close_actions.hpp"

#include "gui/core/launchers.hpp"

namespace korvan {

void execute_close_action_no_ctx(KorvanApp& app, CloseAction action) {
    if (auto* open = std::get_if<close_action::OpenArchive>(&action)) {
        open_archive(app, open->path);
        return;
    }
    if (auto* extract = std::get_if<close_action::ExtractArchive>(&action)) {
        if (extract->destination) {
            start_extract(app, extract->archive, *extract->destination);
        } else {
            start_extract_default(app, extract->archive);
        }
        return;
    }
    if (std::holds_alternative<close_action::TestArchive>(action)) {
        start_test(app);
        return;
    }
    // Any other alternative ends here: the archive path is forgotten and the drop zone is shown.
    app.state = state::DropZone{};
    app.archive_path.reset();
}

void confirm_or_execute_close(KorvanApp& app, CloseAction action) {
    auto* browsing = std::get_if<state::Browsing>(&app.state);
    // Only the Browsing state holds edits, so in any other state the action runs at once.
    if (browsing != nullptr && !browsing->pending_edits.empty()) {
        app.show_unsaved_dialog = true;
        app.pending_close = std::move(action);
        return;
    }
    execute_close_action_no_ctx(app, std::move(action));
}

}  // namespace korvan
