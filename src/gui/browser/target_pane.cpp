/*
 * Draws the Browsing screen's right pane: the preview panel once a preview shows and its wait has
 * passed, else the folder view.
 */
#include "gui/browser/target_pane.hpp"

#include <imgui.h>

#include "gui/browser/fs_pane.hpp"
#include "gui/browser/preview_panel.hpp"

namespace korvan {

void render_filesystem_pane(KorvanApp& app) { render_fs_pane(app, kTargetPaneKind); }

void render_target_pane(KorvanApp& app) {
    // While the clock is still before `target_table_until`, the folder table stays even though a
    // preview is set to show.
    if (app.preview_visible && ImGui::GetTime() >= app.target_table_until) return render_preview_panel(app);
    render_filesystem_pane(app);
}

}  // namespace korvan
