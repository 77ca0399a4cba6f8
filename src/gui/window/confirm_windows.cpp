/*
 * Draws the bodies of the three confirmation windows and turns a click into a change of the app's
 * pending state. Each render function reads its own pending data from KorvanApp: pending_delete,
 * pending_replace, or pending_close while show_unsaved_dialog is set. It lays out a question and a
 * button row through the shared helpers. Only after the whole row is drawn does it act on the
 * answer, by deleting, starting an extraction, writing edits or dropping the request. A frame
 * without a click leaves the pending data untouched, so the same window is drawn again on the next
 * frame.
 */
#include "gui/window/confirm_windows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "gui/core/close_actions.hpp"
#include "gui/core/file_ops.hpp"
#include "gui/core/fs_listing.hpp"
#include "gui/core/launchers.hpp"
#include "gui/core/toasts.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/widgets/probe.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/frame.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

// Size of every primary button; its height of 28 is also the row height that plain buttons are
// centred against.
const ImVec2 kPrimarySize{100, 28};

// The last component of the path when it is an ordinary name, else empty.
std::string item_name(const fs::path& path) {
    // filename() of a path ending in a separator is already empty; "." and ".." are turned into
    // empty as well, so a path like "a/.." never shows a name.
    const fs::path name = path.filename();
    if (name == "." || name == "..") return {};
    return lossy_utf8(name.native());
}

// Starts a row of buttons 28 high after the 8-point gap below the text.
float begin_button_row() {
    ImGui::Dummy({0, 8});
    return ImGui::GetCursorPosY();
}

// A plain toolkit button centred vertically in the row.
bool plain_button(const char* label, float row_top) {
    // The offset is half the height difference, floored at zero. With a frame height of 20 the
    // button starts 4 below the row top; a frame taller than 28 starts at the row top.
    ImGui::SetCursorPosY(row_top + std::max(0.0f, (kPrimarySize.y - ImGui::GetFrameHeight()) * 0.5f));
    return ImGui::Button(label);
}

enum class UnsavedChoice { None, ApplyAndClose, Discard, Cancel };
enum class Answer { None, Primary, Cancel };

// A question above its primary button and "Cancel"; probes "{name}.question",
// "{name}.{primary in lower case}" and "{name}.cancel".
Answer ask(const KorvanApp& app, const std::string& question, const char* primary, const std::string& name) {
    ImGui::TextUnformatted(display_text(question).c_str());
    probe::item(name + ".question");
    Answer answer = Answer::None;
    const float row_top = begin_button_row();
    if (primary_button(primary, app.palette, kPrimarySize)) answer = Answer::Primary;
    std::string primary_probe = primary;
    // The cast to unsigned char keeps tolower defined for bytes above 127; "Delete" becomes
    // "delete", giving the probe "confirm_delete.delete".
    std::ranges::transform(primary_probe, primary_probe.begin(), [](unsigned char c) { return std::tolower(c); });
    probe::item(name + "." + primary_probe);
    ImGui::SameLine();
    if (plain_button("Cancel", row_top)) answer = Answer::Cancel;
    probe::item(name + ".cancel");
    return answer;
}

void delete_pending_item(KorvanApp& app) {
    // pending_delete is taken and cleared before the removal, so the window closes whether or not
    // it succeeds. The caller must have checked that a value is held.
    const PendingDelete item = *std::exchange(app.pending_delete, std::nullopt);
    if (auto removed = remove_item(item.path, item.identity, app.target_pane.current_dir)) {
        toast_info(app, "Deleted successfully");
    } else {
        // On failure the result carries an error whose message is appended to the toast.
        toast_error(app, "Delete failed: " + removed.error().message());
    }
    // The pane is re-read after success and after failure alike, so it shows what is actually on
    // disk.
    refresh_target_dir(app);
}

void discard_and_run(KorvanApp& app) {
    // Discard takes the waiting action out first; with none waiting it does nothing more.
    auto action = std::exchange(app.pending_close, std::nullopt);
    if (!action) return;
    if (std::holds_alternative<close_action::Quit>(*action)) {
        // Quit only sets the close flag on the FrameIo bound for this frame; any other action runs
        // through execute_close_action_no_ctx.
        request_window_close();
    } else {
        execute_close_action_no_ctx(app, std::move(*action));
    }
}

// The primary choice names what follows the writing: a job goes on, the rest closes.
const char* apply_label(const std::optional<CloseAction>& waiting) {
    // With no action waiting, or with one other than extract or test, the label falls back to
    // "Apply & Close".
    if (waiting && std::holds_alternative<close_action::ExtractArchive>(*waiting)) return "Apply & Extract";
    if (waiting && std::holds_alternative<close_action::TestArchive>(*waiting)) return "Apply & Test";
    return "Apply & Close";
}

// The action waits for the edit job's success; with nothing left to write it
// has nothing to wait for and runs now.
void apply_and_close(KorvanApp& app) {
    start_edit(app);
    // The decision rests on app.state after start_edit returns. Any call that did not move the
    // state to Editing leads to the action being taken and run at once.
    if (std::holds_alternative<state::Editing>(app.state)) return;
    if (auto action = std::exchange(app.pending_close, std::nullopt)) execute_close_action_no_ctx(app, std::move(*action));
}

}  // namespace

std::string delete_question(const fs::path& item, bool is_dir) {
    const std::string name = item_name(item);
    // For "/tmp/a.txt" as a file this gives Delete "a.txt"?; as a folder it gives Delete folder
    // "a.txt" and all contents?
    return is_dir ? "Delete folder \"" + name + "\" and all contents?" : "Delete \"" + name + "\"?";
}

void render_confirm_delete(KorvanApp& app) {
    if (!app.pending_delete) return;
    const PendingDelete& item = *app.pending_delete;
    const Answer answer = ask(app, delete_question(item.path, item.is_dir), "Delete", "confirm_delete");
    // With no click ask returns None and neither branch runs, so the request stays for the next
    // frame.
    if (answer == Answer::Primary) delete_pending_item(app);
    if (answer == Answer::Cancel) app.pending_delete.reset();
}

std::string replace_question(const PendingReplace& replace) {
    const std::string folder = "\"" + item_name(replace.destination) + "\"";
    const std::string first = "\"" + replace.first_name + "\"";
    // Example: count 3, first_name "x.txt", destination "/out" gives "x.txt" and 2 more of the
    // archive's files are already in "out". Replace them?
    if (replace.count == 1) return first + " is already in " + folder + ". Replace it with the archive's?";
    return first + " and " + std::to_string(replace.count - 1) + " more of the archive's files are already in " +
           folder + ". Replace them?";
}

void render_confirm_replace(KorvanApp& app) {
    if (!app.pending_replace) return;
    const Answer answer = ask(app, replace_question(*app.pending_replace), "Replace", "confirm_replace");
    if (answer == Answer::None) return;
    // Both answers clear pending_replace before anything else runs; Cancel needs nothing beyond
    // this.
    const PendingReplace replace = *std::exchange(app.pending_replace, std::nullopt);
    // Queued edits are still asked about, as for any extraction.
    if (answer == Answer::Primary) {
        confirm_or_execute_close(app, close_action::ExtractArchive{replace.archive, replace.destination});
    }
}

void render_unsaved_changes(KorvanApp& app, std::size_t edit_count) {
    // With 3 queued edits the text reads "3 unsaved change(s) in archive".
    ImGui::TextUnformatted((std::to_string(edit_count) + " unsaved change(s) in archive").c_str());
    probe::item("unsaved.text");

    UnsavedChoice choice = UnsavedChoice::None;
    const float row_top = begin_button_row();
    // The label follows the action in pending_close, so the same button reads "Apply & Extract" or
    // "Apply & Test" when a job is waiting.
    if (primary_button(apply_label(app.pending_close), app.palette, kPrimarySize)) choice = UnsavedChoice::ApplyAndClose;
    probe::item("unsaved.apply_and_close");
    ImGui::SameLine();
    if (plain_button("Discard", row_top)) choice = UnsavedChoice::Discard;
    probe::item("unsaved.discard");
    ImGui::SameLine();
    if (plain_button("Cancel", row_top)) choice = UnsavedChoice::Cancel;
    probe::item("unsaved.cancel");

    // The flag is cleared before the chosen action runs, so any value the action sets on it in
    // turn is kept.
    if (choice != UnsavedChoice::None) app.show_unsaved_dialog = false;
    switch (choice) {
        case UnsavedChoice::ApplyAndClose: apply_and_close(app); break;
        case UnsavedChoice::Discard: discard_and_run(app); break;
        // Cancel drops only the waiting action; the queued edits stay in the Browsing state.
        case UnsavedChoice::Cancel: app.pending_close.reset(); break;
        case UnsavedChoice::None: break;
    }
}

}  // namespace korvan
