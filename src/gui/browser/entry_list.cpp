/*
 * Runs the left pane's archive entry list for one frame: keys are applied first, moving the
 * keyboard row and the selection and naming a row to scroll to; then the table is drawn with only
 * its visible rows laid out; last, the requests the rows gathered are carried out. All steps share
 * `list_cursor`, the Browsing state's `selected` set and `browse_prefix`, so a folder change lands
 * only after the old folder's rows are drawn.
 */
#include "gui/browser/entry_list.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "gui/browser/entry_rows.hpp"
#include "gui/core/archive_view.hpp"
#include "gui/core/fkeys.hpp"
#include "gui/core/fs_listing.hpp"
#include "gui/core/launchers.hpp"
#include "gui/preview/preview_dispatch.hpp"
#include "gui/widgets/keys.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/window/frame.hpp"

namespace korvan {
namespace {

using namespace std::chrono_literals;

// With 80 points left and 10 rows needing 24 + 10 × 20 = 224, the table becomes 200 tall and
// scrolls; rows that fit leave the height at the space left.
constexpr float kMinScrolledHeight = 200.0f;

// Either ImGui's text-input flag or an active text field being edited counts.
bool text_field_has_keyboard() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.IO.WantTextInput || (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID);
}

bool pressed(int key) { return ImGui::IsKeyPressed(key, true); }

void clear_selection(KorvanApp& app) {
    if (auto* browsing = std::get_if<state::Browsing>(&app.state)) browsing->selected.clear();
}

// Shows another folder of the archive: no keyboard row, nothing selected.
void show_folder(KorvanApp& app, std::string prefix) {
    app.browse_prefix = std::move(prefix);
    app.list_cursor.reset();
    clear_selection(app);
}

// Row 0 is the parent row exactly while an archive path is set.
std::size_t parent_rows(const KorvanApp& app) { return app.archive_path ? 1 : 0; }

// The row the keys start from: the keyboard row, else a selected entry's row.
std::optional<std::size_t> current_row(const KorvanApp& app, const state::Browsing& browsing, const ArchiveRows& rows,
                                       std::size_t count) {
    if (app.list_cursor && *app.list_cursor < count) return app.list_cursor;
    if (browsing.selected.empty()) return std::nullopt;
    const auto row = rows.row_of_entry(*browsing.selected.begin());
    return row ? std::optional(*row + parent_rows(app)) : std::nullopt;
}

// Only the first pressed key of up, down, left, right counts. Without a current row, up and down
// give row 0; down stops at the last row, so row 9 of 10 stays 9.
std::optional<std::size_t> key_move(const ListKeys& keys, std::optional<std::size_t> current, std::size_t count) {
    if (keys.up) return current && *current > 0 ? *current - 1 : 0;
    if (keys.down) return current ? std::min(*current + 1, count - 1) : 0;
    if (keys.left && count > 0) return 0;
    if (keys.right && count > 0) return count - 1;
    return std::nullopt;
}

// Kept until the back key has been checked, since going back drops it.
struct PreviewRequest {
    std::size_t index;
    std::string path;
    std::uint64_t size;
};

// Scrolls the table's body so `row` is in view.
void scroll_to_row(std::size_t row) {
    const float top = static_cast<float>(row) * kEntryRowHeight;
    const float view = ImGui::GetWindowHeight() - kEntryHeaderHeight;
    const float scroll = ImGui::GetScrollY();
    if (top < scroll) {
        ImGui::SetScrollY(top);
    } else if (top + kEntryRowHeight > scroll + view) {
        ImGui::SetScrollY(top + kEntryRowHeight - view);
    }
}

// The clipper can skip rows out of view only because every row is exactly kEntryRowHeight tall;
// the scroll is set before any row is emitted.
void draw_table(KorvanApp& app, const EntryRowsFrame& frame, std::optional<std::size_t> scroll_to) {
    const std::size_t count = frame.rows.size() + frame.parent_rows;
    ImVec2 size = ImGui::GetContentRegionAvail();
    const float content = kEntryHeaderHeight + static_cast<float>(count) * kEntryRowHeight;
    if (content > size.y) size.y = std::max(size.y, kMinScrolledHeight);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY;
    ScopedTable table("##entries", 7, flags, size);
    if (!table) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("##glyph", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthFixed, 220);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, 70);
    ImGui::TableSetupColumn("Packed", ImGuiTableColumnFlags_WidthFixed, 70);
    ImGui::TableSetupColumn("Kind", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Method", ImGuiTableColumnFlags_WidthFixed, 60);
    ImGui::TableSetupColumn("Modified", ImGuiTableColumnFlags_WidthStretch);
    file_list_header(frame.inside_folder, app.browse_prefix);
    if (scroll_to) scroll_to_row(*scroll_to);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(count), kEntryRowHeight);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            file_list_row(app, frame, static_cast<std::size_t>(row));
        }
    }
}

}  // namespace

// The order must match ListKeys: up, down, left, right, activate, back.
ListKeys read_list_keys() {
    if (text_field_has_keyboard()) return {};
    return {pressed(key::Up),    pressed(key::Down),
            pressed(key::Left),  pressed(key::Right),
            pressed(key::Enter) || pressed(key::Space), pressed(key::Backspace)};
}

// "a/b/c/" drops its trailing slash, is cut at the last slash and gives "a/b/"; no slash left
// means the top level, "".
std::string parent_prefix(std::string_view prefix) {
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    const std::size_t slash = prefix.rfind('/');
    if (slash == std::string_view::npos) return {};
    return std::string(prefix.substr(0, slash)) + "/";
}

void go_up_level(KorvanApp& app, bool inside_folder) {
    if (inside_folder) return show_folder(app, parent_prefix(app.browse_prefix));
    if (!app.archive_stack.empty()) {
        // The enclosing path is moved out before pop_back drops its slot, then that archive is
        // reopened.
        const fs::path enclosing = std::move(app.archive_stack.back());
        app.archive_stack.pop_back();
        return open_archive(app, enclosing);
    }
    show_archive_folder(app);
}

// Gives up when the path cannot be made absolute or is a bare root with no parent; the file-system
// view is switched on only after the reread.
void show_archive_folder(KorvanApp& app) {
    if (!app.archive_path) return;
    std::error_code ec;
    const fs::path archive = fs::absolute(*app.archive_path, ec);
    if (ec || !archive.has_relative_path()) return;
    app.left_pane.current_dir = archive.parent_path();
    refresh_left_dir(app);
    app.left_pane_shows_fs = true;
}

// Gathers at most one preview, folder and entry, then acts: back beats all of them, and a folder
// change returns no row, since the old row number means nothing there. A move replaces the
// selection with the moved-to entry; made-up rows get only the cursor, and folders are selected
// but not previewed. Activate uses the row just moved to.
std::optional<std::size_t> apply_list_keys(KorvanApp& app, const ListKeys& keys) {
    if (app.right_pane_focused) return std::nullopt;
    auto* browsing = std::get_if<state::Browsing>(&app.state);
    // Back climbs only folders inside the archive; at the archive's top level nothing happens
    // here.
    const auto back = [&] {
        if (!keys.back || app.browse_prefix.empty()) return false;
        show_folder(app, parent_prefix(app.browse_prefix));
        return true;
    };
    if (browsing == nullptr || browsing->entries.empty()) {
        back();
        return std::nullopt;
    }
    const ArchiveRows& rows = current_archive_rows(app);
    const std::size_t p = parent_rows(app);
    const std::size_t count = rows.size() + p;
    const auto current = current_row(app, *browsing, rows, count);

    std::optional<PreviewRequest> preview;
    std::optional<std::string> folder;
    std::optional<std::pair<std::size_t, std::string>> entry;
    const auto moved = key_move(keys, current, count);
    if (moved) {
        app.list_cursor = *moved;
        browsing->selected.clear();
        if (*moved >= p && *moved - p < rows.size()) {
            const ArchiveBrowseItem item = rows.item(*moved - p);
            if (!item.is_made_up()) browsing->selected = {item.entry_index};
            if (!item.is_made_up() && !item.is_dir) preview = {item.entry_index, item.path, item.size.value_or(0)};
        }
    }
    if (keys.activate) {
        const auto target = app.list_cursor && *app.list_cursor < count ? app.list_cursor : current;
        // The parent row goes up at once and ends the key handling.
        if (target && *target < p) {
            go_up_level(app, !app.browse_prefix.empty());
            return std::nullopt;
        }
        if (target && *target - p < rows.size()) {
            const ArchiveBrowseItem item = rows.item(*target - p);
            if (item.is_dir) {
                folder = item.path;
            } else if (!item.is_made_up()) {
                entry = {item.entry_index, item.path};
            }
        }
    }
    if (back()) return std::nullopt;
    if (preview) {
        app.preview_visible = true;
        trigger_preview_for_entry(app, preview->index, std::move(preview->path), preview->size);
    }
    if (folder) {
        show_folder(app, std::move(*folder));
        return std::nullopt;
    }
    if (entry) handle_archive_double_click(app, entry->first, entry->second);
    return moved;
}

// Going up or entering a folder returns at once; opening an entry does not, so a menu action from
// the same frame still runs. The menu's entry becomes the only selection before its F-key command
// is called.
void apply_entry_list_outcome(KorvanApp& app, const EntryListOutcome& outcome, bool inside_folder) {
    if (outcome.go_up) return go_up_level(app, inside_folder);
    if (outcome.enter_folder) return show_folder(app, *outcome.enter_folder);
    if (outcome.open_entry) handle_archive_double_click(app, outcome.open_entry->first, outcome.open_entry->second);
    if (!outcome.menu_action) return;
    app.right_pane_focused = false;
    if (auto* browsing = std::get_if<state::Browsing>(&app.state)) browsing->selected = {outcome.menu_action->first};
    switch (outcome.menu_action->second) {
        case EntryRowAction::View: return fkey_view(app);
        case EntryRowAction::Edit: return fkey_edit(app);
        case EntryRowAction::ExtractTo: return fkey_copy(app);
        case EntryRowAction::MoveTo: return fkey_move(app);
        case EntryRowAction::Delete: return fkey_delete(app);
    }
}

void render_file_list_with_height(KorvanApp& app) {
    // The state is tested after the keys since they may open something that leaves Browsing; the
    // frame is built after them too, so it sees any new prefix, and `inside_folder` keeps the
    // level the rows were drawn at.
    const auto moved = apply_list_keys(app, read_list_keys());
    request_frame_within(200ms);
    if (!std::holds_alternative<state::Browsing>(app.state)) return;
    EntryListOutcome outcome;
    const bool inside_folder = !app.browse_prefix.empty();
    const EntryRowsFrame frame{current_archive_rows(app), parent_rows(app), inside_folder, !app.archive_stack.empty(),
                               outcome};
    draw_table(app, frame, moved);
    probe::item("entries.table");
    apply_entry_list_outcome(app, outcome, inside_folder);
}

}  // namespace korvan
