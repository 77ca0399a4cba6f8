/*
 * Each function key and a row action are tested against a real ZIP archive beside a real target
 * folder, while the fixture fakes the platform, the clock and background work. Copy and Move run
 * in two steps: the key queues work through the spawn seam, then finish_copies runs that queue and
 * collects the jobs as a frame would, so checks on disk, toasts and pending edits come after it.
 * Archive-side keys read the selected entries, and target-side keys read the selected target row;
 * right_pane_focused picks between them. Programs the keys launch are recorded as calls on the
 * fake platform and checked by their argv.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "file_ops_fixture.hpp"
#include "gui/browser/fs_row_actions.hpp"
#include "gui/core/fkeys.hpp"

namespace korvan {
namespace {

using test::FileOpsFixture;
using test::kDamaged;
using test::kDocs;
using test::kNotes;
using test::kOtherReadme;
using test::kReadme;

using Operation = void (*)(KorvanApp&);

// setup puts the fixture into the case's state, operation is the key under test, and toast is the
// one warning it must raise.
struct RefusalCase {
    const char* what;
    std::function<void(FileOpsFixture&)> setup;
    Operation operation;
    std::string toast;
};

// lstat reads a link itself, not its target. Only the permission and special bits are kept, so the
// result compares directly with values like 0600.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The preconditions of every key in both panes: each ends in one warning and changes nothing on disk.
TEST_F(FileOpsFixture, EveryKeyRefusesWithoutSomethingToActOn) {
    // Leaving Browsing and dropping the path is what each archive key reads as no archive open.
    const auto no_archive = [](FileOpsFixture& f) {
        f.app.state = state::DropZone{};
        f.app.archive_path.reset();
    };
    const auto no_entry = [](FileOpsFixture& f) { f.select_entries({}); };
    const auto folder_entry = [](FileOpsFixture& f) { f.select_entries({kDocs}); };
    const auto no_row = [](FileOpsFixture& f) {
        f.app.right_pane_focused = true;
        f.app.target_pane.selected.reset();
    };
    const auto parent_row = [](FileOpsFixture& f) {
        f.select_target("..");
    };
    const auto folder_row = [](FileOpsFixture& f) {
        fs::create_directory(f.target / "sub");
        f.select_target("sub");
    };
    // F8 with no archive reports no entry selected instead of no archive. F7 is refused in the
    // archive pane whatever is selected. F5 and F6 on a folder entry warn and also move focus to
    // the target pane.
    const RefusalCase cases[] = {
        {"F2, no archive", no_archive, &fkey_add, "No archive open"},
        {"F3, no archive", no_archive, &fkey_view, "No archive open"},
        {"F4, no archive", no_archive, &fkey_edit, "No archive open"},
        {"F5, no archive", no_archive, &fkey_copy, "No archive open"},
        {"F6, no archive", no_archive, &fkey_move, "No archive open"},
        {"F7, archive pane", no_entry, &fkey_new_folder, "New folder only works in filesystem pane"},
        {"F8, no archive", no_archive, &fkey_delete, "No archive entry selected"},
        {"F3, no entry", no_entry, &fkey_view, "No archive entry selected"},
        {"F4, no entry", no_entry, &fkey_edit, "No archive entry selected"},
        {"F5, no entry", no_entry, &fkey_copy, "No archive entry selected"},
        {"F6, no entry", no_entry, &fkey_move, "No archive entry selected"},
        {"F8, no entry", no_entry, &fkey_delete, "No archive entry selected"},
        {"F5, folder entry", folder_entry, &fkey_copy, "Directory selected — switched to filesystem pane"},
        {"F6, folder entry", folder_entry, &fkey_move, "Directory selected — switched to filesystem pane"},
        {"F3, no row", no_row, &fkey_view, "No file selected"},
        {"F4, no row", no_row, &fkey_edit, "No file selected"},
        {"F5, no row", no_row, &fkey_copy, "No file selected"},
        {"F6, no row", no_row, &fkey_move, "No file selected"},
        {"F8, no row", no_row, &fkey_delete, "No file selected"},
        {"F3, parent row", parent_row, &fkey_view, "No file selected"},
        {"F5, parent row", parent_row, &fkey_copy, "No file selected"},
        {"F8, parent row", parent_row, &fkey_delete, "No file selected"},
        {"F4, folder row", folder_row, &fkey_edit, "Cannot edit a directory"},
        {"F5, folder row", folder_row, &fkey_copy, "Directory copy not supported"},
        {"F6, folder row", folder_row, &fkey_move, "Directory move not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reopening the archive each round brings back the Browsing state that an earlier
        // no-archive case replaced.
        open_fixture_archive(archive);
        c.setup(*this);
        app.toasts.clear();
        const bool was_right = app.right_pane_focused;
        c.operation(app);
        // Running any queued work as well proves that a refusal starts no job that would add a
        // second toast later.
        finish_copies();
        ASSERT_EQ(app.toasts.size(), 1u);
        EXPECT_EQ(last_toast(), c.toast);
        EXPECT_EQ(last_kind(), ToastKind::Warn);
        EXPECT_FALSE(app.pending_delete);
        EXPECT_FALSE(app.pending_dialog);
        if (auto* b = std::get_if<state::Browsing>(&app.state)) {
            EXPECT_TRUE(b->pending_edits.empty());
        }
        // Only a folder entry under F5 or F6 turns the target pane on.
        EXPECT_EQ(app.right_pane_focused, was_right || c.toast.starts_with("Directory selected"));
    }
    // No refusal launches a program.
    EXPECT_TRUE(os.calls.empty());
}

TEST_F(FileOpsFixture, AddAsksForFilesWhileBrowsing) {
    app.right_pane_focused = true;  // the pane plays no part
    fkey_add(app);
    ASSERT_TRUE(app.pending_dialog);
    EXPECT_TRUE(std::holds_alternative<dialog::AddFiles>(*app.pending_dialog));
    EXPECT_TRUE(app.toasts.empty());
}

TEST_F(FileOpsFixture, ViewOpensAPrivateCopyOfEachEntryInAFolderOfItsOwn) {
    select_entries({kReadme});
    fkey_view(app);
    select_entries({kOtherReadme});
    fkey_view(app);
    ASSERT_EQ(os.calls.size(), 2u);
    // The file handed to the opener is the last argument. Each view gets its own folder under
    // work/korvan_view, so two entries both named readme.txt never collide.
    const fs::path first = spawned_argv(0).back();
    const fs::path second = spawned_argv(1).back();
    EXPECT_EQ(spawned_argv(0).front(), "xdg-open");
    EXPECT_EQ(first.filename(), "readme.txt");
    EXPECT_EQ(first.parent_path().parent_path(), dir / "work" / "korvan_view");
    EXPECT_NE(first.parent_path(), second.parent_path());
    // The copy an editor may still hold keeps its content; an executable entry's copy is not executable.
    EXPECT_EQ(test::read_file(first), "read me");
    EXPECT_EQ(test::read_file(second), "another");
    // Entry 0 was stored with mode 0755 in its external attributes, yet its copy is 0600.
    EXPECT_EQ(mode_of(first), 0600u);
    EXPECT_TRUE(app.toasts.empty());
}

TEST_F(FileOpsFixture, EditOpensTheCopyOrTheFileInTheTextEditor) {
    select_entries({kNotes});
    // The fake platform lists no programs, so no editor is found and nothing is launched, as the
    // single call counted later shows.
    fkey_edit(app);
    EXPECT_EQ(last_toast(), "Cannot open editor: no text editor is installed");

    os.programs = {"mousepad"};
    fkey_edit(app);
    ASSERT_EQ(os.calls.size(), 1u);
    // The editor is started detached, not waited on.
    EXPECT_FALSE(os.calls[0].waited);
    EXPECT_EQ(spawned_argv(0).front(), "mousepad");
    EXPECT_EQ(fs::path(spawned_argv(0).back()).parent_path().parent_path(), dir / "work" / "korvan_edit");

    test::write_file(target / "mine.txt", "x");
    select_target("mine.txt");
    fkey_edit(app);
    // A file in the target pane is opened in place, with no copy made first.
    EXPECT_EQ(spawned_argv(1), (std::vector<std::string>{"mousepad", (target / "mine.txt").native()}));
}

TEST_F(FileOpsFixture, TempCopyFailuresLeaveNoFolderBehind) {
    select_entries({kDamaged});
    // The stored CRC-32 of bad.txt does not match its data, so extraction fails with an error
    // toast, and korvan_view is left empty with no per-view folder behind.
    EXPECT_FALSE(extract_entry_to_temp(app, "korvan_view"));
    EXPECT_EQ(last_toast(), "Extract failed: Invalid checksum");
    EXPECT_EQ(last_kind(), ToastKind::Error);
    EXPECT_TRUE(fs::is_empty(dir / "work" / "korvan_view"));

    fs::remove_all(dir / "work");  // the work base is gone
    select_entries({kNotes});
    EXPECT_FALSE(extract_entry_to_temp(app, "korvan_view"));
    // Without the work base no folder for the copy can be made, and the system's error text is
    // passed through.
    EXPECT_EQ(last_toast(), "Cannot create temp dir: No such file or directory");
}

TEST_F(FileOpsFixture, ViewOfATargetItemOpensItFolderToo) {
    fs::create_directory(target / "photos");
    select_target("photos");
    os.answers["xdg-open"].push_back({4, false, {}, {}});  // no handler: the text editor is tried
    fkey_view(app);
    EXPECT_EQ(spawned_argv(0), (std::vector<std::string>{"xdg-open", (target / "photos").native()}));
    // The fallback to the text editor still fails, because the fake platform lists no editor.
    EXPECT_EQ(last_toast(), "Cannot open file: no text editor is installed");
}

TEST_F(FileOpsFixture, CopyWritesTheEntryIntoTheTargetFolder) {
    select_entries({kReadme});
    fkey_copy(app);
    finish_copies();
    // The entry is written under its base name in the target folder, and the pane is re-read so
    // the new row is listed.
    EXPECT_EQ(last_toast(), "Copied to " + (target / "readme.txt").native());
    EXPECT_EQ(last_kind(), ToastKind::Info);
    EXPECT_EQ(test::read_file(target / "readme.txt"), "read me");
    EXPECT_TRUE(target_lists("readme.txt"));
    EXPECT_TRUE(browsing().pending_edits.empty());
}

TEST_F(FileOpsFixture, MoveWritesTheEntryAndQueuesExactlyOneDelete) {
    select_entries({kReadme});
    fkey_move(app);
    finish_copies();
    // Once the copy is collected, exactly one delete for that entry is queued and the entry is
    // left selected.
    EXPECT_EQ(last_toast(), "Moved 'readme.txt' to " + target.native());
    EXPECT_EQ(test::read_file(target / "readme.txt"), "read me");
    EXPECT_TRUE(target_lists("readme.txt"));
    ASSERT_EQ(browsing().pending_edits.size(), 1u);
    EXPECT_EQ(std::get<ZipEditDelete>(browsing().pending_edits[0]).index, kReadme);
    EXPECT_EQ(browsing().selected, std::set<std::size_t>{kReadme});
}

// A move whose copy ends after another archive was opened queues nothing in it.
TEST_F(FileOpsFixture, MoveEndingUnderAnotherArchiveQueuesNoDelete) {
    select_entries({kReadme});
    fkey_move(app);
    fs::copy_file(archive, dir / "other.zip");
    // The copy is still queued when another archive is opened. At collection the file is written,
    // but no delete is queued in the archive now shown.
    open_fixture_archive(dir / "other.zip");
    finish_copies();
    EXPECT_EQ(last_toast(), "The archive shown changed: the written entry was not marked for deletion");
    EXPECT_EQ(test::read_file(target / "readme.txt"), "read me");
    EXPECT_TRUE(browsing().pending_edits.empty());
}

// An item already at the entry's name is never replaced or written through,
// whatever it is; F6 then queues nothing.
TEST_F(FileOpsFixture, WritingAnEntryNeverReplacesWhatIsThere) {
    const struct {
        Operation operation;
        std::string toast;
    } keys[] = {{&fkey_copy, "Copy failed: File exists"}, {&fkey_move, "Move failed: File exists"}};
    // Three things can already hold the name: a plain file, a link to an existing file and a
    // dangling link. The checks below show that neither link's target is changed or created.
    const std::function<void(const fs::path&)> placements[] = {
        [](const fs::path& at) { test::write_file(at, "the user's own"); },
        [this](const fs::path& at) { fs::create_symlink(dir / "victim", at); },
        [this](const fs::path& at) { fs::create_symlink(dir / "missing", at); },
    };
    test::write_file(dir / "victim", "untouched");
    select_entries({kReadme});
    for (const auto& key : keys) {
        for (const auto& place : placements) {
            SCOPED_TRACE(key.toast);
            // Each round starts from a free name, so the previous placement cannot affect the
            // result.
            fs::remove(target / "readme.txt");
            place(target / "readme.txt");
            app.toasts.clear();
            key.operation(app);
            finish_copies();
            EXPECT_EQ(last_toast(), key.toast);
            EXPECT_EQ(last_kind(), ToastKind::Error);
            EXPECT_TRUE(browsing().pending_edits.empty());
        }
        EXPECT_EQ(test::read_file(dir / "victim"), "untouched");
        EXPECT_FALSE(fs::exists(dir / "missing"));
    }
    fs::remove(target / "readme.txt");
    test::write_file(target / "readme.txt", "the user's own");
    // One more copy onto a plain file checks that the refusal keeps its content, not only that an
    // error is reported.
    fkey_copy(app);
    finish_copies();
    EXPECT_EQ(test::read_file(target / "readme.txt"), "the user's own");
}

TEST_F(FileOpsFixture, DamagedEntryIsAnExtractFailureWithNothingLeftOrQueued) {
    // Both keys go through extraction. The checksum can only be compared once the whole entry has
    // been read, yet nothing may be left in the target.
    for (Operation operation : {&fkey_copy, &fkey_move}) {
        select_entries({kDamaged});
        app.toasts.clear();
        operation(app);
        finish_copies();
        EXPECT_EQ(last_toast(), "Extract failed: Invalid checksum");
        EXPECT_TRUE(fs::is_empty(target)) << "neither the file nor its temporary is left";
        EXPECT_TRUE(browsing().pending_edits.empty());
    }
}

// Entry data is read from ZIP archives only.
TEST_F(FileOpsFixture, EntriesOfOtherFormatsCannotBeRead) {
    // This is skipped when 7zz is absent. The archive opens and lists, but reading an entry's data
    // is refused.
    if (!test::have_tool("7zz")) GTEST_SKIP() << "7zz is not installed";
    test::write_file(dir / "in.txt", "seven");
    // -bso0 turns off the tool's standard output.
    ASSERT_EQ(test::run({"7zz", "a", "-bso0", "s.7z", "in.txt"}, dir.path()).status, 0);
    open_fixture_archive(dir / "s.7z");
    // Copy and extract_here both fail with the ZIP reader's message and leave the target empty.
    for (Operation operation : {&fkey_copy, &extract_here}) {
        select_entries({0});
        app.toasts.clear();
        operation(app);
        finish_copies();
        EXPECT_TRUE(last_toast().starts_with("Extract failed: invalid Zip archive")) << last_toast();
        EXPECT_TRUE(fs::is_empty(target));
        EXPECT_TRUE(browsing().pending_edits.empty());
    }
}

// Only ZIP archives are edited: whatever would queue an edit of another
// archive says so first, and nothing is queued, asked or written.
TEST_F(FileOpsFixture, EditsOfOtherFormatsAreRefusedBeforeAnythingIsQueued) {
    test::write_file(dir / "in" / "t.txt", "tar");
    // The result is a gzip tar with one entry, t.txt, which is reported as the TarGz format.
    ASSERT_EQ(test::run({"tar", "-czf", "t.tar.gz", "-C", "in", "t.txt"}, dir.path()).status, 0);
    test::write_file(dir / "left.txt", "to add");
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"F2", [&] { fkey_add(app); }},
        {"F6", [&] { fkey_move(app); }},
        {"F8", [&] { fkey_delete(app); }},
        {"Add to Archive", [&] {
             app.left_pane.current_dir = dir.path();
             apply_left_row_action(app, "left.txt", FsRowAction::AddToArchive, false);
         }},
    };
    // Each case reopens the tar archive and selects its entry, so the refusal can only come from
    // the format check, not from a missing selection.
    for (const auto& c : cases) {
        open_fixture_archive(dir / "t.tar.gz");
        select_entries({0});
        app.toasts.clear();
        c.act();
        finish_copies();
        EXPECT_EQ(last_toast(), "Edit not supported for TarGz format: only ZIP archives are edited") << c.what;
        EXPECT_EQ(last_kind(), ToastKind::Warn) << c.what;
        EXPECT_TRUE(browsing().pending_edits.empty()) << c.what;
        EXPECT_FALSE(app.pending_dialog) << c.what;
        EXPECT_TRUE(fs::is_empty(target)) << c.what;
    }
}

TEST_F(FileOpsFixture, DeleteQueuesOneSelectedEntryAtATime) {
    // Each press queues the delete of one selected entry and drops it from the selection. Three
    // entries need three presses, and the first takes readme.txt, the lowest index.
    select_entries({kReadme, kNotes, kOtherReadme});
    fkey_delete(app);
    EXPECT_EQ(browsing().pending_edits.size(), 1u);
    EXPECT_EQ(browsing().selected.size(), 2u);
    EXPECT_EQ(last_kind(), ToastKind::Info);
    EXPECT_EQ(last_toast(), "'readme.txt' marked for deletion");
    fkey_delete(app);
    fkey_delete(app);
    std::set<std::size_t> queued_indices;
    for (const auto& op : browsing().pending_edits) queued_indices.insert(std::get<ZipEditDelete>(op).index);
    EXPECT_EQ(queued_indices, (std::set<std::size_t>{kReadme, kNotes, kOtherReadme}));
    EXPECT_TRUE(browsing().selected.empty());

    select_entries({kDocs});  // a folder entry is queued like a file
    fkey_delete(app);
    // The folder entry's name is shown without its trailing slash.
    EXPECT_EQ(last_toast(), "'docs' marked for deletion");
    EXPECT_EQ(browsing().pending_edits.size(), 4u);
}

TEST_F(FileOpsFixture, TargetDeleteAndMoveOnlyAsk) {
    test::write_file(target / "a.txt", "a");
    select_target("a.txt");
    // In the target pane F8 only records a deletion waiting for confirmation; the file stays for
    // now.
    fkey_delete(app);
    ASSERT_TRUE(app.pending_delete);
    EXPECT_EQ(app.pending_delete->path, target / "a.txt");
    EXPECT_FALSE(app.pending_delete->is_dir);
    // F6 there opens a dialog naming the file to move, and nothing is moved yet.
    fkey_move(app);
    finish_copies();
    ASSERT_TRUE(app.pending_dialog);
    EXPECT_EQ(std::get<dialog::MoveToFolder>(*app.pending_dialog).file_name, "a.txt");
    EXPECT_TRUE(fs::exists(target / "a.txt"));
}

TEST_F(FileOpsFixture, CopyTwiceReplacesTheCopyAndNeverWritesThroughALink) {
    test::write_file(target / "a.txt", "first");
    // The 0640 mode set here is carried over to the copy.
    fs::permissions(target / "a.txt", fs::perms(0640));
    select_target("a.txt");
    fkey_copy(app);
    finish_copies();
    EXPECT_EQ(last_toast(), "Copied a.txt");
    // A target file's copy is named by appending _copy to the whole name, extension included.
    EXPECT_EQ(test::read_file(target / "a.txt_copy"), "first");
    EXPECT_EQ(mode_of(target / "a.txt_copy"), 0640u);

    test::write_file(target / "a.txt", "second");
    select_target("a.txt");
    fkey_copy(app);
    finish_copies();
    // A second copy replaces the existing _copy file instead of taking a new name.
    EXPECT_EQ(test::read_file(target / "a.txt_copy"), "second");

    test::write_file(dir / "victim", "untouched");
    fs::remove(target / "a.txt_copy");
    // A link sitting at the copy's name is replaced by a regular file, not written through, so the
    // file it points to keeps its content.
    fs::create_symlink(dir / "victim", target / "a.txt_copy");
    select_target("a.txt");
    fkey_copy(app);
    finish_copies();
    EXPECT_FALSE(fs::is_symlink(target / "a.txt_copy"));
    EXPECT_EQ(test::read_file(target / "a.txt_copy"), "second");
    EXPECT_EQ(test::read_file(dir / "victim"), "untouched");
    // Only the two files and the copy: no temporary is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 2);
    EXPECT_TRUE(target_lists("a.txt_copy"));
}

TEST_F(FileOpsFixture, CopyOfAVanishedFileFails) {
    // The row is selected before its file is removed, so the key acts on a file that no longer
    // exists and reports the system's error.
    test::write_file(target / "a.txt", "a");
    select_target("a.txt");
    fs::remove(target / "a.txt");
    fkey_copy(app);
    finish_copies();
    EXPECT_EQ(last_toast(), "Copy failed: No such file or directory");
    EXPECT_EQ(last_kind(), ToastKind::Error);
}

TEST_F(FileOpsFixture, NewFolderTakesTheFirstFreeNumberWithoutFollowingLinks) {
    app.right_pane_focused = true;
    // The first folder is plain New Folder. After that the first free number from 2 is taken, so
    // an existing New Folder 2 leads to New Folder 3.
    fkey_new_folder(app);
    EXPECT_EQ(last_toast(), "Created 'New Folder'");
    fs::create_directory(target / "New Folder 2");
    fkey_new_folder(app);
    EXPECT_EQ(last_toast(), "Created 'New Folder 3'");
    EXPECT_TRUE(fs::is_directory(target / "New Folder 3"));
    EXPECT_TRUE(target_lists("New Folder 3"));

    fs::remove_all(target);
    fs::create_directory(target);
    // A dangling link holds the name and counts as taken, so New Folder 2 is made and the link's
    // target is never created.
    fs::create_symlink(dir / "nowhere", target / "New Folder");
    fkey_new_folder(app);
    EXPECT_EQ(last_toast(), "Created 'New Folder 2'");
    EXPECT_TRUE(fs::is_symlink(target / "New Folder"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    // A target folder that no longer exists gives the system's error in an error toast.
    app.target_pane.current_dir = dir / "gone";
    fkey_new_folder(app);
    EXPECT_EQ(last_toast(), "Cannot create folder: No such file or directory");
    EXPECT_EQ(last_kind(), ToastKind::Error);
}

}  // namespace
}  // namespace korvan
