#include "gui/browser/fs_row_actions.hpp"

#include "gui/core/close_actions.hpp"
#include "gui/core/entry_files.hpp"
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

platform::Platform& os(KorvanApp& app) { return *app.seams.platform; }

void enter_folder(TargetPaneState& pane, const fs::path& folder) {
    pane.current_dir = folder;
    pane.selected.reset();
}

// The choices both panes carry out alike; returns whether `action` was one.
bool apply_common_action(KorvanApp& app, const fs::path& path, FsRowAction action) {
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

void apply_target_row_action(KorvanApp& app, const std::string& name, FsRowAction action, bool is_dir) {
    const fs::path path = app.target_pane.current_dir / name;
    if (apply_common_action(app, path, action)) return;
    if (action == FsRowAction::ExtractHere) {
        extract_here(app);
    } else if (action == FsRowAction::Open && is_dir) {
        enter_folder(app.target_pane, path);
        refresh_target_dir(app);
    } else if (action == FsRowAction::Open) {
        open_with_default_application(app, path);
    }
}

void apply_left_row_action(KorvanApp& app, const std::string& name, FsRowAction action, bool is_dir) {
    const fs::path path = app.left_pane.current_dir / name;
    if (apply_common_action(app, path, action)) return;
    if (action == FsRowAction::AddToArchive) {
        auto* browsing = std::get_if<state::Browsing>(&app.state);
        if (browsing == nullptr) return;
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
    const EntryInfo* entry = archive_entry_or_warn(app);
    if (entry == nullptr) return;
    if (entry->is_dir) {
        toast_warn(app, "Cannot extract directory");
        return;
    }
    const std::string name = entry_file_name(entry->name);
    const fs::path folder = app.target_pane.current_dir;
    const auto failure = write_entry_file(*listed_archive(app), entry->index, folder, name, kExtractedFileMode);
    if (failure) {
        toast_error(app, "Extract failed: " + failure->message);
        if (failure->step == EntryFileStep::Read) return;
    } else {
        toast_info(app, "Extracted '" + name + "' to " + lossy_utf8(folder.native()));
    }
    refresh_target_dir(app);
}

}  // namespace korvan
