/*
 * Carries out requests that the UI records in pending_dialog, and routes files dropped on the
 * window. A request is taken out of the app before any native dialog opens. It is then dispatched
 * by its type to a helper that runs the platform dialog and updates the app from the picked paths.
 * The helper may open or batch-extract archives, start or extend a compress setup, queue additions
 * to the open archive, set an output path, or move an item out of the target pane's folder.
 * Dropped paths are split by whether they are archives on disk, and that mix decides between
 * compressing, opening and batch extraction.
 */
#include "gui/window/dialogs.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "gui/core/close_actions.hpp"
#include "gui/core/file_ops.hpp"
#include "gui/core/fs_listing.hpp"
#include "gui/core/launchers.hpp"
#include "gui/core/toasts.hpp"
#include "gui/platform/macos_programs.hpp"
#include "gui/platform/native_dialogs.hpp"
#include "lib/common/utf8.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

const platform::FileFilter& archive_filter() {
    // Built once on first use and shared by every Open dialog.
    static const platform::FileFilter filter{
        "Archives", {"zip", "7z", "rar", "tar", "gz", "tgz", "bz2", "xz", "zst"}};
    return filter;
}

void open_archives(KorvanApp& app, platform::Platform& os) {
    auto paths = platform::open_files_dialog(os, archive_filter());
    // A cancelled dialog (no value) and an empty selection both do nothing.
    if (!paths || paths->empty()) return;
    // A single archive goes through confirm_or_execute_close, so queued edits are asked about
    // first. Several archives go straight to batch extraction.
    if (paths->size() == 1) {
        confirm_or_execute_close(app, close_action::OpenArchive{paths->front()});
    } else {
        start_batch_extract(app, std::move(*paths));
    }
}

void compress_files(KorvanApp& app, platform::Platform& os) {
    auto paths = platform::pick_files_and_folders(os);
    if (!paths) return;
    // While a compress setup is shown, the picks are appended to its inputs rather than replacing
    // the setup.
    if (auto* setup = std::get_if<state::CompressSetup>(&app.state)) {
        setup->inputs.insert(setup->inputs.end(), paths->begin(), paths->end());
        return;
    }
    app.state = make_compress_setup(std::move(*paths));
}

void add_files(KorvanApp& app, platform::Platform& os) {
    auto paths = platform::pick_files_and_folders(os);
    if (!paths) return;
    auto* browsing = std::get_if<state::Browsing>(&app.state);
    if (browsing == nullptr) {
        add_toast(app, Toast::warn("No archive open", app.seams.now()));
        return;
    }
    for (const auto& path : *paths) {
        // Each pick is queued under its shown file name along with its source path;
        // "/home/u/a.txt" is added as "a.txt".
        browsing->pending_edits.push_back(ZipEditAdd{fs_shown_name(path.filename().native()), path});
    }
    add_toast(app, Toast::info(std::to_string(paths->size()) + " file(s) marked for addition", app.seams.now()));
}

void save_archive_as(KorvanApp& app, platform::Platform& os, const std::string& proposed_name) {
    auto path = platform::save_file_dialog(os, proposed_name);
    if (!path) return;
    // The chosen path is stored only if the state is still CompressSetup; otherwise the choice is
    // dropped.
    if (auto* setup = std::get_if<state::CompressSetup>(&app.state)) setup->output_path = lossy_utf8(path->native());
}

void move_to_folder(KorvanApp& app, platform::Platform& os, const std::string& name) {
    // The folder is copied before the dialog opens, so the source is the folder current when the
    // request was handled.
    const fs::path from_dir = app.target_pane.current_dir;
    auto folder = platform::pick_folder_dialog(os, from_dir);
    if (!folder) return;
    // The item keeps its name in the picked folder. A failed move shows the error's message, and
    // the pane is re-read in both cases.
    if (auto moved = move_without_replacing(from_dir / name, *folder / name); !moved) {
        add_toast(app, Toast::error("Move failed: " + moved.error().message(), app.seams.now()));
    }
    refresh_target_dir(app);
}

// Only regular files are probed: opening a named pipe to read its first bytes
// would wait for a writer and freeze the window.
bool is_archive(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && detect_format(path).has_value();
}

}  // namespace

void handle_pending_dialog(KorvanApp& app) {
    if (!app.pending_dialog) return;
    // The request is moved out and cleared before any dialog runs, so it is never carried over to
    // the next frame, even when no platform is set.
    const PendingDialog request = std::move(*app.pending_dialog);
    app.pending_dialog.reset();
    platform::Platform* os = app.seams.platform;
    // Without a platform the request is simply discarded.
    if (os == nullptr) return;
    std::visit(
        [&](const auto& dialog) {
            using D = std::decay_t<decltype(dialog)>;
            // if constexpr compiles only the branch that matches each alternative, so
            // dialog.proposed_name and dialog.file_name are touched only for types that have them.
            if constexpr (std::is_same_v<D, dialog::OpenArchives>) open_archives(app, *os);
            if constexpr (std::is_same_v<D, dialog::CompressFiles>) compress_files(app, *os);
            if constexpr (std::is_same_v<D, dialog::AddFiles>) add_files(app, *os);
            if constexpr (std::is_same_v<D, dialog::SaveArchiveAs>) save_archive_as(app, *os, dialog.proposed_name);
            if constexpr (std::is_same_v<D, dialog::MoveToFolder>) move_to_folder(app, *os, dialog.file_name);
        },
        request);
}

void handle_dropped_files(KorvanApp& app, const DropInput& input) {
    app.files_hovered = input.hovering;
    if (input.dropped.empty()) return;
    std::vector<fs::path> archives;
    std::vector<fs::path> others;
    for (const auto& item : input.dropped) {
        // Empty strings stand for dropped items that have no path and are skipped.
        if (item.empty()) continue;
        fs::path path(item);
        (is_archive(path) ? archives : others).push_back(std::move(path));
    }
    // Reached only when every dropped item lacked a path.
    if (archives.empty() && others.empty()) {
        add_toast(app, Toast::warn("Dropped items have no file path", app.seams.now()));
        return;
    }
    if (!others.empty()) {
        // Any non-archive turns the whole drop into compress input, with archives appended after
        // the others. Dropping a.zip and b.txt gives a setup with [b.txt, a.zip].
        others.insert(others.end(), archives.begin(), archives.end());
        app.state = make_compress_setup(std::move(others));
    } else if (archives.size() == 1) {
        // A single dropped archive opens through open_archive directly, not through the
        // close-action gate that the Open dialog uses.
        open_archive(app, archives.front());
    } else {
        start_batch_extract(app, std::move(archives));
    }
}

}  // namespace korvan
