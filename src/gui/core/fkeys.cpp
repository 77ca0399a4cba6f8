/*
 * Handles the function keys for both panes. Each key checks `app.right_pane_focused` and acts
 * either on the selected target-pane item or on the selected archive entry. Entry writes and file
 * copies run as file jobs, whose work captures its inputs by value and returns the toast text,
 * while folder creation runs in the frame. Deleting or moving an archive entry only queues edits
 * on the Browsing state, and deleting on disk only records a pending confirmation holding the
 * item's identity. Extraction first asks when names would be replaced, then goes through the
 * unsaved-edits check.
 */
#include "gui/core/fkeys.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "gui/core/close_actions.hpp"
#include "gui/core/entry_files.hpp"
#include "gui/core/file_jobs.hpp"
#include "gui/core/file_ops.hpp"
#include "gui/core/fs_listing.hpp"
#include "gui/core/open_file.hpp"
#include "gui/core/selection.hpp"
#include "gui/core/toasts.hpp"
#include "gui/platform/macos_programs.hpp"
#include "gui/platform/work_folders.hpp"
#include "lib/common/utf8.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

// Files written into the user's folder get the usual mode; copies for
// viewing are private and never executable, whatever the archive recorded.
constexpr mode_t kTargetFileMode = 0666;
constexpr mode_t kTempFileMode = 0600;

platform::Platform& os(KorvanApp& app) { return *app.seams.platform; }

// Paths are converted to UTF-8 lossily for display in toasts.
std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

std::optional<TargetItem> target_item_or_warn(KorvanApp& app) {
    auto item = selected_target_item(app);
    if (!item) toast_warn(app, "No file selected");
    return item;
}

// The selected target item when it is a file; `folder_warning` for a folder.
std::optional<TargetItem> target_file_or_warn(KorvanApp& app, std::string_view folder_warning) {
    auto item = target_item_or_warn(app);
    // A folder is refused with the caller's own wording, such as "Cannot edit a directory".
    if (item && item->is_dir) {
        toast_warn(app, std::string(folder_warning));
        return std::nullopt;
    }
    return item;
}

// The file entry that F5 and F6 write into the target folder, after the
// checks they share; nothing after a toast.
struct EntryToWrite {
    std::size_t index = 0;
    std::string name;
};

std::optional<EntryToWrite> entry_to_write(KorvanApp& app) {
    const EntryInfo* entry = archive_entry_or_warn(app);
    if (entry == nullptr) return std::nullopt;
    if (entry->is_dir) {
        // A folder entry moves focus to the target pane instead of being written.
        app.right_pane_focused = true;
        toast_warn(app, "Directory selected — switched to filesystem pane");
        return std::nullopt;
    }
    return EntryToWrite{entry->index, entry_file_name(entry->name)};
}

// Writes the entry into the target folder on a worker: `done` gives the
// information text from the file written and the folder; a failed read is
// "Extract failed: {}", a failed write `write_failed` and the system's text.
FileWork entry_work(const KorvanApp& app, const EntryToWrite& entry, std::string write_failed,
                    std::function<std::string(const fs::path&, const fs::path&)> done) {
    // Everything the worker needs is copied into the closure: the archive's path and identity, the
    // target folder and the texts. The job therefore never reads `app` after it starts.
    // `*listed_archive(app)` requires an open archive.
    return [archive = *listed_archive(app), entry, folder = app.target_pane.current_dir,
            write_failed = std::move(write_failed), done = std::move(done)]() -> Result<std::string> {
        if (const auto failure = write_entry_file(archive, entry.index, folder, entry.name, kTargetFileMode)) {
            const bool reading = failure->step == EntryFileStep::Read;
            // With write_failed set to "Copy failed: ", a write error reads "Copy failed: "
            // followed by the system text. A read error always reads "Extract failed: " followed
            // by the engine's text.
            return fail((reading ? std::string("Extract failed: ") : write_failed) + failure->message);
        }
        // done receives the full path written and the folder it went into.
        return done(folder / entry.name, folder);
    };
}

void open_in_editor(KorvanApp& app, const fs::path& path) {
    if (auto started = platform::open_in_text_editor(os(app), path); !started) {
        toast_warn(app, "Cannot open editor: " + started.error().message());
    }
}

}  // namespace

bool archive_editable_or_warn(KorvanApp& app) {
    // With no archive open there is nothing to check, so the caller goes on.
    if (!app.archive_path) return true;
    auto editable = check_editable(*app.archive_path);
    if (!editable) toast_warn(app, editable.error().message());
    return editable.has_value();
}

void fkey_add(KorvanApp& app) {
    // Adding needs the Browsing state and an archive path. Here the dialog is only queued.
    if (std::holds_alternative<state::Browsing>(app.state) && app.archive_path) {
        if (archive_editable_or_warn(app)) app.pending_dialog = dialog::AddFiles{};
        return;
    }
    toast_warn(app, "No archive open");
}

void fkey_view(KorvanApp& app) {
    if (app.right_pane_focused) {
        // In the target pane, folders as well as files are handed to the default application.
        if (auto item = target_item_or_warn(app)) open_with_default_application(app, item->path);
        return;
    }
    // In the archive pane, the entry is first written into a fresh private folder named after
    // `subfolder`.
    if (auto copy = extract_entry_to_temp(app, "korvan_view")) open_with_default_application(app, *copy);
}

void fkey_edit(KorvanApp& app) {
    if (app.right_pane_focused) {
        if (auto item = target_file_or_warn(app, "Cannot edit a directory")) open_in_editor(app, item->path);
        return;
    }
    if (auto copy = extract_entry_to_temp(app, "korvan_edit")) open_in_editor(app, *copy);
}

void fkey_copy(KorvanApp& app) {
    if (app.right_pane_focused) {
        auto item = target_file_or_warn(app, "Directory copy not supported");
        if (!item) return;
        // An empty FileJob leaves only the toast and the pane reread once the copy ends.
        start_file_job(app, {}, [from = item->path, name = item->name]() -> Result<std::string> {
            // For example, "notes.txt" is copied to "notes.txt_copy" beside it, replacing any item
            // of that name.
            if (auto copied = copy_file_replacing(from, from.native() + "_copy"); !copied) {
                return fail("Copy failed: " + copied.error().message());
            }
            return "Copied " + name;
        });
        return;
    }
    auto entry = entry_to_write(app);
    if (!entry) return;
    start_file_job(app, {}, entry_work(app, *entry, "Copy failed: ", [](const fs::path& written, const fs::path&) {
                       return "Copied to " + path_text(written);
                   }));
}

void fkey_move(KorvanApp& app) {
    if (app.right_pane_focused) {
        if (auto item = target_file_or_warn(app, "Directory move not supported")) {
            // On disk, a move only queues the dialog with the file's name.
            app.pending_dialog = dialog::MoveToFolder{item->path.filename().native()};
        }
        return;
    }
    auto entry = entry_to_write(app);
    // The archive must be editable, because the move ends by queueing the entry's deletion.
    if (!entry || !archive_editable_or_warn(app)) return;
    // The entry was selected while browsing; its deletion waits for a complete write.
    FileJob job{{}, entry->index, app.archive_path, app.archive_identity};
    // The job keeps the index, path and identity, so collect_file_jobs queues the deletion only
    // while the same listing is still shown.
    start_file_job(app, std::move(job),
                   entry_work(app, *entry, "Move failed: ", [name = entry->name](const fs::path&, const fs::path& folder) {
                       return "Moved '" + name + "' to " + path_text(folder);
                   }));
}

void fkey_new_folder(KorvanApp& app) {
    if (!app.right_pane_focused) {
        toast_warn(app, "New folder only works in filesystem pane");
        return;
    }
    // The folder is created in the frame, and the pane is reread whatever the outcome.
    if (auto name = create_new_folder(app.target_pane.current_dir)) {
        toast_info(app, "Created '" + *name + "'");
    } else {
        toast_error(app, "Cannot create folder: " + name.error().message());
    }
    refresh_target_dir(app);
}

void fkey_delete(KorvanApp& app) {
    if (app.right_pane_focused) {
        auto item = target_item_or_warn(app);
        if (!item) return;
        // What is asked about is the item as it is now, the same the question names.
        auto identity = item_identity(item->path);
        // An item that is already gone or unreadable shows the error, and the pane is reread so it
        // drops out.
        if (!identity) {
            toast_error(app, "Delete failed: " + identity.error().message());
            refresh_target_dir(app);
            return;
        }
        // Nothing is removed yet; the confirmation later passes this identity, so remove_item
        // refuses a different item at the path.
        app.pending_delete = PendingDelete{item->path, identity->kind == S_IFDIR, *identity};
        return;
    }
    const EntryInfo* entry = selected_archive_entry(app);
    if (entry == nullptr) {
        toast_warn(app, "No archive entry selected");
        return;
    }
    if (!archive_editable_or_warn(app)) return;
    const std::size_t index = entry->index;
    std::string name = entry_file_name(entry->name);
    auto& browsing = std::get<state::Browsing>(app.state);
    // The archive is not touched here: a ZipEditDelete is queued and the entry leaves the
    // selection.
    browsing.pending_edits.emplace_back(std::in_place_type<ZipEditDelete>, index);
    browsing.selected.erase(index);
    toast_info(app, "'" + name + "' marked for deletion");
}

void extract_to_target_folder(KorvanApp& app) {
    // Nothing happens without an archive open.
    if (!app.archive_path) return;
    const fs::path archive = *app.archive_path;
    const fs::path dest = app.target_pane.current_dir;
    if (const auto* browsing = std::get_if<state::Browsing>(&app.state)) {
        // The replace check runs only while browsing, where the entries are listed. For example,
        // two files already in dest give a PendingReplace with count 2 and the first name.
        NamesThere there = names_already_there(browsing->entries, dest);
        if (there.count > 0) {
            app.pending_replace = PendingReplace{archive, dest, std::move(there.first), there.count};
            return;
        }
    }
    // Extraction counts as leaving the archive, so queued edits bring up the unsaved dialog first.
    confirm_or_execute_close(app, close_action::ExtractArchive{archive, dest});
}

std::optional<fs::path> extract_entry_to_temp(KorvanApp& app, std::string_view subfolder) {
    const EntryInfo* entry = archive_entry_or_warn(app);
    if (entry == nullptr) return std::nullopt;
    auto base = os(app).work_base();
    // A missing work base and a failed folder creation end in the same toast.
    Result<fs::path> folder = base ? platform::fresh_work_folder(*base, subfolder) : fail(std::move(base.error()));
    if (!folder) {
        toast_error(app, "Cannot create temp dir: " + folder.error().message());
        return std::nullopt;
    }
    const std::string name = entry_file_name(entry->name);
    // Mode 0600 keeps the viewing copy private and not executable.
    if (const auto failure = write_entry_file(*listed_archive(app), entry->index, *folder, name, kTempFileMode)) {
        ::rmdir(folder->c_str());  // the fresh folder holds nothing now
        const bool reading = failure->step == EntryFileStep::Read;
        toast_error(app, (reading ? "Extract failed: " : "Write temp file failed: ") + failure->message);
        return std::nullopt;
    }
    // The caller gets the file's path inside the folder made fresh for this call.
    return *folder / name;
}

}  // namespace korvan
