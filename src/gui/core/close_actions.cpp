#include "gui/core/close_actions.hpp"

#include "gui/core/launchers.hpp"

namespace korvan {

void execute_close_action_no_ctx(KorvanApp& app, CloseAction action) {
    if (auto* open = std::get_if<close_action::OpenArchive>(&action)) {
        open_archive(app, open->path);
        return;
    }
    app.state = state::DropZone{};
    app.archive_path.reset();
}

}  // namespace korvan
