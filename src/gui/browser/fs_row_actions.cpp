/*
 * Carries out the row menu choices of both folder panes, along with the opens that arrive as Open
 * from double clicks and keys. Each pane's entry point joins the row's disk name onto that pane's
 * `current_dir`. It then lets `apply_common_action` take the TextEdit and Finder choices shared by
 * both, and branches on the action and the folder flag. Entering a folder clears the selection and
 * re-reads that pane's listing. Extract Here hands the selected archive entry to a file job that
 * writes it into the target pane's folder on a worker and reports through the job's result string.
 */
#include "gui/browser/fs_row_actions.hpp"

#include "gui/core/close_actions.hpp"
#include "gui/core/entry_files.hpp"
#include "gui/core/file_jobs.hpp"
#include "gui/core/fkeys.hpp"
#include "gui/core/fs_listing.hpp"
#include "gui/core/open_file.hpp"
#include "gui/core/selection.hpp"
#include "gui/core/toasts.hpp"
#include "gui/platform/macos_programs.hpp"
#include "lib/common/utf8.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

constexpr mode_t kExtractedFileMode = 0666;

// Dereferences the platform seam without a check, so the app must hold one before any of these
// actions runs.
platform::Platform& os(KorvanApp& app) { return *app.seams.platform; }

// The selection is cleared because its index referred to rows of the old folder; the caller
// re-reads the listing right after.
void enter_folder(TargetPaneState& pane, const fs::path& folder) {
    pane.current_dir = folder;
    pane.selected.reset();
}

// The choices both panes carry out alike; returns whether `action` was one.
bool apply_common_action(KorvanApp& app, const fs::path& path, FsRowAction action) {
    // A failed launch only raises a warning toast; the choice still counts as handled, so the
    // pane-specific branches never see it.
    if (action == FsRowAction::OpenWithTextEdit) {
        if (auto started = platform::open_in_text_editor(os(app), path); !started) {
            toast_warn(app, "Cannot open TextEdit: " + started.error().message());
        }
        return true;
    }
    if (action == FsRowAction::ShowInFinder) {
        if (auto shown = platform::reveal_in_file_manager(os(app), path); !shown) {
            toast_warn(app, "Cannot reveal in Finder: " + shown.error().message());
        }
        return true;
    }
    return false;
}

}  // namespace

// Choices other than the common two, Extract Here and Open fall through without effect, so Add to
// Archive does nothing in this pane.
void apply_target_row_action(KorvanApp& app, const std::string& name, FsRowAction action, bool is_dir) {
    const fs::path path = app.target_pane.current_dir / name;
    if (apply_common_action(app, path, action)) return;
    // Acts on the entry selected in the archive list; the chosen target row's name and folder flag
    // play no part.
    if (action == FsRowAction::ExtractHere) {
        extract_here(app);
    } else if (action == FsRowAction::Open && is_dir) {
        enter_folder(app.target_pane, path);
        refresh_target_dir(app);
    } else if (action == FsRowAction::Open) {
        open_with_default_application(app, path);
    }
}

// Add to Archive needs the Browsing state and an editable archive. It queues a ZipEditAdd under
// the name `fs_shown_name` gives for the disk name, with the full disk path as its source.
void apply_left_row_action(KorvanApp& app, const std::string& name, FsRowAction action, bool is_dir) {
    const fs::path path = app.left_pane.current_dir / name;
    if (apply_common_action(app, path, action)) return;
    if (action == FsRowAction::AddToArchive) {
        auto* browsing = std::get_if<state::Browsing>(&app.state);
        if (browsing == nullptr || !archive_editable_or_warn(app)) return;
        std::string entry_name = fs_shown_name(name);
        toast_info(app, "'" + entry_name + "' added to archive edits");
        browsing->pending_edits.push_back(ZipEditAdd{std::move(entry_name), path});
    } else if (action == FsRowAction::Open && is_dir) {
        enter_folder(app.left_pane, path);
        refresh_left_dir(app);
    } else if (action == FsRowAction::Open && detect_format(path)) {
        // Queued edits of the archive open now are asked about first.
        confirm_or_execute_close(app, close_action::OpenArchive{path});
    } else if (action == FsRowAction::Open) {
        open_with_default_application(app, path);
    }
}

void extract_here(KorvanApp& app) {
    // Returns early whenever no entry comes back.
    const EntryInfo* entry = archive_entry_or_warn(app);
    if (entry == nullptr) return;
    // A folder entry is refused with a warning; only a single file entry is written.
    if (entry->is_dir) {
        toast_warn(app, "Cannot extract directory");
        return;
    }
    // Written on a worker: a large entry must not hold the frame.
    start_file_job(app, {},
                   [archive = *listed_archive(app), index = entry->index, name = entry_file_name(entry->name),
                    folder = app.target_pane.current_dir]() -> Result<std::string> {
                       // The lambda works only on the copies it captured (archive, index, file
                       // name, folder), so it reads no app state on the worker. A returned failure
                       // becomes the job's error text; otherwise the success text names the file
                       // and the folder, converted with `lossy_utf8`.
                       if (const auto failure = write_entry_file(archive, index, folder, name, kExtractedFileMode)) {
                           return fail("Extract failed: " + failure->message);
                       }
                       return "Extracted '" + name + "' to " + lossy_utf8(folder.native());
                   });
}

}  // namespace korvan
