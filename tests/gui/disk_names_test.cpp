// Files whose names on disk are not NFC UTF-8 (decomposed as macOS writes
// them, Latin-1, invalid UTF-8), made for real in the test's folder: the
// panes show them by their NFC or repaired name, and every action on such a
// row reaches the file itself.
#include <gtest/gtest.h>

#include "file_ops_fixture.hpp"
#include "gui/browser/fs_pane.hpp"
#include "gui/browser/fs_row_actions.hpp"
#include "gui/core/file_ops.hpp"
#include "gui/core/fkeys.hpp"
#include "gui/window/dialogs.hpp"
#include "gui/window/polling.hpp"
#include "gui_support/headless_ui.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

// One name as written to disk, paired with the text the pane's entries carry for it.
struct OddName {
    const char* what;
    std::string disk;   // the bytes on disk
    std::string shown;  // what the pane shows
};

const OddName kOddNames[] = {
    {"NFD", "Cafe\xCC\x81 menu.txt", "Caf\xC3\xA9 menu.txt"},
    {"Latin-1", "caf\xE9.txt", "caf\xEF\xBF\xBD.txt"},
    {"invalid UTF-8", "x\xFF\xFEy.txt", "x\xEF\xBF\xBD\xEF\xBF\xBDy.txt"},
};

// "Résumé" decomposed, holding one file.
const std::string kNfdFolder = "Re\xCC\x81sume\xCC\x81";

// Each file's content names its case, so reading a file shows which file an action reached.
std::string content_of(const OddName& name) { return std::string("the file named ") + name.what + "\n"; }

struct DiskNames : test::FileOpsFixture {
    DiskNames() {
        for (const OddName& name : kOddNames) test::write_file(target / name.disk, content_of(name));
        test::write_file(target / kNfdFolder / "inside.txt", "inside\n");
        // The files are written before the refresh, so the target pane lists them.
        refresh_target_dir(app);
    }

    std::size_t row_of(const TargetPaneState& pane, const std::string& shown) {
        // This looks up a row by its shown name. When the name is absent, it records a failure and
        // returns entries.size(), one past the end.
        const auto found = std::ranges::find(pane.entries, shown, &FsEntry::name);
        EXPECT_NE(found, pane.entries.end()) << shown;
        return static_cast<std::size_t>(found - pane.entries.begin());
    }

    void run_workers() {
        while (!queued.empty()) {
            auto work = std::move(queued.front());
            queued.pop_front();
            work();
        }
        // Polling after the queue is drained hands the workers' results, such as a preview, to the
        // app.
        poll_background_results(app);
    }

    std::vector<std::string> shown_rows(const TargetPaneState& pane) {
        std::vector<std::string> rows;
        for (const FsEntry& row : pane.entries) rows.push_back(row.name);
        return rows;
    }
};

TEST_F(DiskNames, ClickedRowsPreviewTheFileItself) {
    for (const OddName& name : kOddNames) {
        SCOPED_TRACE(name.what);
        // A click outcome on the row loads the preview in a worker. After the workers run, the
        // preview must hold this file's text and no error.
        apply_fs_outcome(app, kTargetPaneKind, {.clicked = row_of(app.target_pane, name.shown)});
        run_workers();
        EXPECT_FALSE(app.preview.error) << *app.preview.error;
        ASSERT_TRUE(app.preview.text);
        EXPECT_EQ(app.preview.text->content, content_of(name));
    }
}

// Entered by a double click on the target table, drawn headless, and by
// Enter in the left pane.
TEST_F(DiskNames, AnNfdFolderOpensWithItsFiles) {
    const std::vector<std::string> inside{"..", "inside.txt"};
    const std::size_t row = row_of(app.target_pane, "R\xC3\xA9sum\xC3\xA9");
    app.archive_name = "a.zip";
    test::HeadlessUi ui;
    // Two frames let the table lay out its rows; each row's probe name ends in its index.
    ui.app_frame(app);
    ui.app_frame(app);
    const std::string place = "fs.target.row" + std::to_string(row);
    ASSERT_TRUE(ui.probe().has(place));
    const probe::Rect rect = ui.probe().items.at(place);
    // A double click lands 40 points in from the row's left edge, at its vertical centre.
    for (int click = 0; click < 2; ++click) ui.click_app({rect.min.x + 40, rect.center().y}, app);
    EXPECT_EQ(app.target_pane.current_dir, target / kNfdFolder);
    EXPECT_EQ(shown_rows(app.target_pane), inside);

    // The same folder is entered through the left pane: list target, select the folder by its
    // shown name, then activate it.
    app.left_pane.current_dir = target;
    refresh_left_dir(app);
    app.right_pane_focused = false;
    app.left_pane.selected = row_of(app.left_pane, "R\xC3\xA9sum\xC3\xA9");
    apply_fs_keys(app, kLeftPaneKind, {.activate = true});
    EXPECT_EQ(app.left_pane.current_dir, target / kNfdFolder);
    EXPECT_EQ(shown_rows(app.left_pane), inside);
}

TEST_F(DiskNames, FunctionKeysActOnTheFile) {
    // mousepad is the only program listed. View and Edit each spawn a program whose last argument
    // must be the path as it is on disk.
    os.programs = {"mousepad"};
    fs::create_directory(dir / "elsewhere");
    for (const OddName& name : kOddNames) {
        SCOPED_TRACE(name.what);
        const fs::path file = target / name.disk;
        os.calls.clear();
        select_target(name.shown);
        fkey_view(app);
        fkey_edit(app);
        ASSERT_EQ(os.calls.size(), 2u);
        EXPECT_EQ(spawned_argv(0).back(), file.native());
        EXPECT_EQ(spawned_argv(1).back(), file.native());

        // The copy is named after the disk name with "_copy" appended, while the toast quotes the
        // shown name.
        fkey_copy(app);
        finish_copies();
        EXPECT_EQ(last_toast(), "Copied " + name.shown);
        EXPECT_EQ(test::read_file(file.native() + "_copy"), content_of(name));

        select_target(name.shown);
        fkey_delete(app);
        ASSERT_TRUE(app.pending_delete);
        EXPECT_EQ(app.pending_delete->path, file);
        // The identity recorded by F8 must still match the file on disk for the removal to
        // succeed.
        EXPECT_TRUE(remove_item(app.pending_delete->path, app.pending_delete->identity, target));
        EXPECT_FALSE(fs::exists(file));
        app.pending_delete.reset();

        // The file is written again so Move has something to act on. The scripted answer picks
        // elsewhere, and the file arrives there under its disk bytes.
        test::write_file(file, content_of(name));
        select_target(name.shown);
        fkey_move(app);
        os.answers["env"].push_back({0, false, (dir / "elsewhere").native() + "\n", {}});
        handle_pending_dialog(app);
        EXPECT_EQ(test::read_file(dir / "elsewhere" / name.disk), content_of(name));
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(DiskNames, RowMenusReachTheFileAndAddToArchiveStoresTheShownName) {
    os.programs = {"mousepad"};
    app.left_pane.current_dir = target;
    refresh_left_dir(app);
    for (const OddName& name : kOddNames) {
        SCOPED_TRACE(name.what);
        const fs::path file = target / name.disk;
        // The name the table reports for a row's menu choice.
        const std::string reported = app.left_pane.entries[row_of(app.left_pane, name.shown)].disk_name;
        os.calls.clear();
        apply_target_row_action(app, reported, FsRowAction::OpenWithTextEdit, false);
        apply_left_row_action(app, reported, FsRowAction::Open, false);
        ASSERT_EQ(os.calls.size(), 2u);
        EXPECT_EQ(spawned_argv(0).back(), file.native());
        EXPECT_EQ(spawned_argv(1).back(), file.native());
        apply_left_row_action(app, reported, FsRowAction::AddToArchive, false);
        EXPECT_EQ(last_toast(), "'" + name.shown + "' added to archive edits");
    }
    Progress progress{0};
    // The queued additions are written into the archive. Each entry is then found by its shown
    // name and extracted to compare contents.
    ASSERT_TRUE(apply_zip_edits(archive, browsing().pending_edits, {}, progress));
    const auto listing = list_entries(archive);
    ASSERT_TRUE(listing);
    for (const OddName& name : kOddNames) {
        SCOPED_TRACE(name.what);
        const auto entry = std::ranges::find(listing->entries, name.shown, &EntryInfo::name);
        ASSERT_NE(entry, listing->entries.end());
        const auto bytes = extract_entry_to_memory(archive, entry->index);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content_of(name));
    }
}

TEST_F(DiskNames, DroppedFilesAreCompressedUnderTheirShownNames) {
    DropInput drop;
    for (const OddName& name : kOddNames) drop.dropped.push_back((target / name.disk).native());
    handle_dropped_files(app, drop);
    const auto* setup = std::get_if<state::CompressSetup>(&app.state);
    ASSERT_TRUE(setup);
    std::vector<std::string> inputs;
    for (const fs::path& input : setup->inputs) inputs.push_back(input.native());
    // Dropping keeps the disk paths exactly as they were as the form's inputs.
    EXPECT_EQ(inputs, drop.dropped);

    Progress progress{0};
    ASSERT_TRUE(compress_files_parallel(inputs, dir / "dropped.zip", {}, progress));
    const auto listing = list_entries(dir / "dropped.zip");
    ASSERT_TRUE(listing);
    std::vector<std::string> names;
    for (const EntryInfo& entry : listing->entries) names.emplace_back(entry.name);
    // Both lists are sorted, so only the set of names is compared, not the order of the entries.
    std::ranges::sort(names);
    std::vector<std::string> shown;
    for (const OddName& name : kOddNames) shown.push_back(name.shown);
    std::ranges::sort(shown);
    EXPECT_EQ(names, shown);
}

}  // namespace
}  // namespace korvan
