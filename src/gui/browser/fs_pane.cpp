/*
 * Drives a file-system list pane, either the target pane or the left pane's disk view, described
 * by an FsPaneKind: which pane state it uses, whether it is the right pane, and its refresh, row
 * menu and row action. Each frame the listing is reread if empty, keys move the selected row and
 * name a path to preview, fs_table draws the rows and reports what was clicked, and
 * apply_fs_outcome carries that out. The left pane's keys run before its table, the right pane's
 * after it.
 */
#include "gui/browser/fs_pane.hpp"

#include <chrono>
#include <string>
#include <system_error>

#include "gui/browser/fs_row_actions.hpp"
#include "gui/core/fs_listing.hpp"
#include "gui/preview/preview_dispatch.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/window/frame.hpp"

namespace korvan {
namespace {

// Unlike the archive list, every pressed key applies in turn, later ones overriding: up then down
// from row 3 ends on 3. An empty listing or no key gives no move.
std::optional<std::size_t> key_moves(const ListKeys& keys, std::optional<std::size_t> current, std::size_t count) {
    if (count == 0) return std::nullopt;
    std::optional<std::size_t> row = current;
    bool moved = false;
    if (keys.up) row = row && *row > 0 ? *row - 1 : 0, moved = true;
    if (keys.down) row = row ? std::min(*row + 1, count - 1) : 0, moved = true;
    if (keys.left) row = 0, moved = true;
    if (keys.right) row = count - 1, moved = true;
    return moved ? row : std::nullopt;
}

// The old selection is dropped because its index belongs to the old listing.
void go_to(KorvanApp& app, const FsPaneKind& kind, fs::path dir) {
    TargetPaneState& pane = app.*kind.pane;
    pane.current_dir = std::move(dir);
    pane.selected.reset();
    kind.refresh(app);
}

void show_preview(KorvanApp& app, fs::path path) {
    app.preview_visible = true;
    trigger_fs_preview(app, std::move(path));
}

// A click on the target table shows its preview in the table's place; the
// table stays for the double-click time, so a double click enters a folder or
// opens a file as the rows promise.
void hold_table_for_a_double_click(KorvanApp& app) {
    // With a 0.3 s double-click time a frame is asked for within 301 ms, so the table gives way to
    // the preview even without input.
    const float hold = ImGui::GetIO().MouseDoubleClickTime;
    app.target_table_until = ImGui::GetTime() + hold;
    request_frame_within(std::chrono::milliseconds(static_cast<int>(hold * 1000) + 1));
}

}  // namespace

const FsPaneKind kTargetPaneKind{&KorvanApp::target_pane, true,           &refresh_target_dir,
                                 &target_row_menu,        &apply_target_row_action, "target"};
const FsPaneKind kLeftPaneKind{&KorvanApp::left_pane, false,          &refresh_left_dir,
                               &left_row_menu,        &apply_left_row_action, "left"};

// A root stays as it is. A trailing slash first drops its empty file name, so "/a/b/" and "/a/b"
// both give "/a".
fs::path parent_dir(const fs::path& dir) {
    if (!dir.has_relative_path()) return dir;
    const fs::path trimmed = dir.has_filename() ? dir : dir.parent_path();
    return trimmed.parent_path();
}

void open_fs_row(KorvanApp& app, const FsPaneKind& kind, const std::string& name, bool is_dir) {
    if (name == "..") return go_to(app, kind, parent_dir((app.*kind.pane).current_dir));
    kind.apply_action(app, name, FsRowAction::Open, is_dir);
}

// Acts only on the pane that has focus, and a stored row past the listing counts as none. A
// preview is asked for only when the row really changed, so Up at row 0 does not reload it. The
// row is copied before opening because go_to rereads the entries. Back runs after activate, so it
// starts from whatever folder activate left.
FsKeyResult apply_fs_keys(KorvanApp& app, const FsPaneKind& kind, const ListKeys& keys) {
    if (app.right_pane_focused != kind.right) return {};
    TargetPaneState& pane = app.*kind.pane;
    const std::size_t count = pane.entries.size();
    const std::optional<std::size_t> before = pane.selected && *pane.selected < count ? pane.selected : std::nullopt;
    FsKeyResult result;
    result.moved = key_moves(keys, before, count);
    if (result.moved) {
        pane.selected = result.moved;
        pane.reveal_selected = true;
        if (result.moved != before) result.preview = pane.current_dir / pane.entries[*result.moved].disk_name;
    }
    if (keys.activate && pane.selected && *pane.selected < pane.entries.size()) {
        const FsEntry row = pane.entries[*pane.selected];
        open_fs_row(app, kind, row.disk_name, row.is_dir);
    }
    if (keys.back && pane.current_dir.has_relative_path()) go_to(app, kind, parent_dir(pane.current_dir));
    return result;
}

// The click's preview comes first, then the one held back from the keys, so in a frame with both
// the key's preview is shown last.
void apply_fs_outcome(KorvanApp& app, const FsPaneKind& kind, const FsTableOutcome& outcome,
                      std::optional<fs::path> held_preview) {
    TargetPaneState& pane = app.*kind.pane;
    if (outcome.clicked) {
        pane.selected = outcome.clicked;
        app.right_pane_focused = kind.right;
        if (*outcome.clicked < pane.entries.size()) {
            show_preview(app, pane.current_dir / pane.entries[*outcome.clicked].disk_name);
        }
    }
    if (held_preview) show_preview(app, std::move(*held_preview));
    if (outcome.folder_double_click) {
        open_fs_row(app, kind, *outcome.folder_double_click, true);
        // Its own clicks previewed the folder just entered, over its listing.
        if (kind.right) app.preview_visible = false;
    }
    if (outcome.file_double_click) open_fs_row(app, kind, *outcome.file_double_click, false);
    if (outcome.menu_choice) {
        kind.apply_action(app, outcome.menu_choice->name, outcome.menu_choice->action, outcome.menu_choice->is_dir);
    }
}

void refresh_if_empty(KorvanApp& app, const FsPaneKind& kind) {
    const TargetPaneState& pane = app.*kind.pane;
    std::error_code ec;
    // An error while checking existence counts as missing, so nothing is reread.
    if (pane.entries.empty() && fs::exists(pane.current_dir, ec)) kind.refresh(app);
}

void render_fs_pane(KorvanApp& app, const FsPaneKind& kind) {
    refresh_if_empty(app, kind);
    TargetPaneState& pane = app.*kind.pane;
    // The left pane's keys act before its table, so a move shows in the same
    // frame; its preview waits for the click's.
    FsKeyResult early;
    if (!kind.right) early = apply_fs_keys(app, kind, read_list_keys());
    // reveal_selected is used once per setting. The right pane's keys follow the table, so a click
    // that focuses that pane lets its keys act in the same frame.
    std::optional<std::size_t> scroll_to;
    if (pane.reveal_selected) scroll_to = pane.selected;
    pane.reveal_selected = false;
    const std::string probe_name = std::string("fs.") + kind.id;
    FsTableOutcome outcome;
    {
        ScopedId id(kind.id);
        outcome = fs_table(
            {pane.entries, pane.selected, app.palette, app.archive_path.has_value(), kind.menu, probe_name, scroll_to});
    }
    if (kind.right && outcome.clicked) hold_table_for_a_double_click(app);
    apply_fs_outcome(app, kind, outcome, std::move(early.preview));
    if (kind.right) {
        if (auto late = apply_fs_keys(app, kind, read_list_keys()).preview) show_preview(app, std::move(*late));
    }
    pane_status_line(app.palette.text_muted, pane.entries, pane.selected);
}

}  // namespace korvan
