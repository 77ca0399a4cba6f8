/*
 * Tests for the right-click menus on file and archive rows and the actions they lead to. Pure
 * tests check which labels each menu builds for a given row kind and archive state. A headless
 * ImGui harness opens the target-row pop-up and checks that a click picks an item and closes it
 * while Escape picks nothing. FileOpsFixture tests then apply row actions to the app: extracting
 * an entry into the target pane's folder, opening folders, files and archives, queueing additions,
 * and starting a text editor or file manager. They check toasts, the launched argv and the app
 * state.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include "file_ops_fixture.hpp"
#include "gui/browser/fs_row_actions.hpp"
#include "gui/browser/row_menus.hpp"
#include "gui/widgets/keys.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui_support/headless_ui.hpp"

namespace korvan {
namespace {

using test::FileOpsFixture;
using test::kDocs;
using test::kNotes;
using test::kReadme;

template <class Choice>
std::vector<std::string> labels(const std::vector<MenuLine<Choice>>& lines) {
    std::vector<std::string> out;
    // Separators become "---" so menu layouts compare as plain string lists.
    for (const auto& line : lines) out.push_back(line.is_separator() ? "---" : std::string(line.label));
    return out;
}

using Labels = std::vector<std::string>;

// Extract Here appears only in the target menu, and only while an archive is open, even for a
// folder row. Add to Archive appears only in the left menu, for a file while an archive is open.
// Open with TextEdit appears only for files.
TEST(RowMenus, ItemsFollowTheRowAndWhetherAnArchiveIsOpen) {
    const struct {
        const char* menu;
        bool is_file;
        bool archive_open;
        Labels expected;
    } cases[] = {
        {"target", false, true, {"  Open", "---", "  Extract Here", "---", "  Show in Finder"}},
        {"target", false, false, {"  Open", "---", "  Show in Finder"}},
        {"target", true, true, {"  Open", "  Open with TextEdit", "---", "  Extract Here", "---", "  Show in Finder"}},
        {"left", false, true, {"  Open", "---", "  Show in Finder"}},
        {"left", true, true, {"  Open", "  Open with TextEdit", "---", "  Add to Archive", "---", "  Show in Finder"}},
        {"left", true, false, {"  Open", "  Open with TextEdit", "---", "  Show in Finder"}},
    };
    for (const auto& c : cases) {
        const auto lines = std::string_view(c.menu) == "target" ? target_row_menu_lines(c.is_file, c.archive_open)
                                                                : left_row_menu_lines(c.is_file, c.archive_open);
        EXPECT_EQ(labels(lines), c.expected) << c.menu << " file " << c.is_file << " archive " << c.archive_open;
    }
    // With false the entry menu holds only Delete; with true it also offers view, edit, extract
    // and move.
    EXPECT_EQ(labels(entry_menu_lines(false)), Labels{"  Delete      F8"});
    EXPECT_EQ(labels(entry_menu_lines(true)),
              (Labels{"  View        F3", "  Edit        F4", "---", "  Extract to...  F5", "  Move to...   F6", "---",
                      "  Delete      F8"}));
    const auto entry = entry_menu_lines(true);
    // Indexes 3 and 6 count the separators, so the choices must line up with their labels.
    EXPECT_EQ(entry[3].choice, EntryRowAction::ExtractTo);
    EXPECT_EQ(entry[6].choice, EntryRowAction::Delete);
}

// A menu drawn in a pop-up that the test opens, as a row's secondary click would.
struct MenuHarness {
    test::HeadlessUi ui;
    bool open_now = true;
    std::optional<FsRowAction> chosen;
    int menus_drawn = 0;

    void draw() {
        ScopedWindow window("rows", nullptr, ImGuiWindowFlags_NoSavedSettings);
        // The pop-up is opened only on the first draw, since std::exchange clears the flag. Later
        // frames show it only while ImGui keeps it open.
        if (std::exchange(open_now, false)) ImGui::OpenPopup("row_menu");
        if (ScopedPopup popup("row_menu"); popup) {
            ++menus_drawn;
            if (auto choice = target_row_menu(true, true)) chosen = choice;
        }
    }
    void frame() {
        ui.frame([&] { draw(); });
    }
};

TEST(RowMenus, ClickingAnItemChoosesItAndClosesTheMenu) {
    MenuHarness menu;
    menu.frame();
    // The first frame places the pop-up, so item positions are read after the second.
    menu.frame();  // the pop-up's place settles
    ASSERT_TRUE(menu.ui.probe().has("row_menu.Extract Here"));
    // The click is fed through frames that call draw, so the menu sees the press and release
    // itself.
    menu.ui.click(menu.ui.probe().items.at("row_menu.Extract Here").center(), [&] { menu.draw(); });
    EXPECT_EQ(menu.chosen, FsRowAction::ExtractHere);
    menu.menus_drawn = 0;
    menu.frame();
    // No frame after the choice drew the pop-up, so choosing closed it.
    EXPECT_EQ(menu.menus_drawn, 0) << "closed";
}

TEST(RowMenus, EscapeClosesWithoutAChoice) {
    MenuHarness menu;
    menu.frame();
    menu.frame();
    // Escape on an open pop-up closes it in the next frame, and chosen stays empty.
    menu.ui.press(key::Escape);
    menu.frame();
    menu.menus_drawn = 0;
    menu.frame();
    EXPECT_EQ(menu.menus_drawn, 0);
    EXPECT_FALSE(menu.chosen);
}

TEST_F(FileOpsFixture, ExtractHereWritesTheSelectedEntryIntoTheTargetFolder) {
    select_entries({kReadme});
    // The row name is ignored here; Extract Here writes the selected archive entry.
    apply_target_row_action(app, "whatever row", FsRowAction::ExtractHere, false);
    finish_copies();
    EXPECT_EQ(last_toast(), "Extracted 'readme.txt' to " + target.native());
    EXPECT_EQ(last_kind(), ToastKind::Info);
    EXPECT_EQ(test::read_file(target / "readme.txt"), "read me");
    EXPECT_TRUE(target_lists("readme.txt"));

    // Again: the file now there is the user's, and stays.
    test::write_file(target / "readme.txt", "edited since");
    extract_here(app);
    finish_copies();
    // A second extract refuses to overwrite the existing file, reporting an error and keeping the
    // edited text.
    EXPECT_EQ(last_toast(), "Extract failed: File exists");
    EXPECT_EQ(last_kind(), ToastKind::Error);
    EXPECT_EQ(test::read_file(target / "readme.txt"), "edited since");
}

TEST_F(FileOpsFixture, ExtractHereWithSeveralSelectedWritesOne) {
    select_entries({kReadme, kNotes});
    extract_here(app);
    finish_copies();
    // With two entries selected, exactly one file is written; the test does not fix which.
    EXPECT_EQ(fs::exists(target / "readme.txt") + fs::exists(target / "notes.txt"), 1);
}

TEST_F(FileOpsFixture, ExtractHereRefusals) {
    const struct {
        const char* what;
        std::function<void()> setup;
        std::string toast;
    } cases[] = {
        {"folder entry", [&] { select_entries({kDocs}); }, "Cannot extract directory"},
        {"nothing selected", [&] { select_entries({}); }, "No archive entry selected"},
        {"unknown index", [&] { select_entries({99}); }, "No archive entry selected"},
        {"no archive", [&] { app.archive_path.reset(); }, "No archive open"},
    };
    for (const auto& c : cases) {
        c.setup();
        app.toasts.clear();
        extract_here(app);
        finish_copies();
        EXPECT_EQ(last_toast(), c.toast) << c.what;
        // Every refusal is a warning, not an error, and nothing reaches the target folder.
        EXPECT_EQ(last_kind(), ToastKind::Warn) << c.what;
    }
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(FileOpsFixture, OpenEntersFoldersAndHandsFilesToTheirApplication) {
    fs::create_directories(target / "sub" / "deeper");
    apply_target_row_action(app, "sub", FsRowAction::Open, true);
    // Opening a folder row enters it and clears the selection, and the new folder's contents are
    // listed.
    EXPECT_EQ(app.target_pane.current_dir, target / "sub");
    EXPECT_FALSE(app.target_pane.selected);
    EXPECT_TRUE(target_lists("deeper"));

    app.left_pane.current_dir = dir.path();
    app.left_pane.selected = 3;
    apply_left_row_action(app, "target", FsRowAction::Open, true);
    EXPECT_EQ(app.left_pane.current_dir, target);
    EXPECT_FALSE(app.left_pane.selected);
    ASSERT_FALSE(app.left_pane.entries.empty());
    // Left-pane folders open the same way. The listing is refreshed, ending with the folder just
    // made under target.
    EXPECT_EQ(app.left_pane.entries.back().name, "sub");

    apply_target_row_action(app, "a.zip", FsRowAction::Open, false);
    // A file in the target pane is resolved against its current folder, now target/sub, and handed
    // to xdg-open.
    EXPECT_EQ(spawned_argv(0), (std::vector<std::string>{"xdg-open", (target / "sub" / "a.zip").native()}));
    EXPECT_TRUE(std::holds_alternative<state::Browsing>(app.state)) << "the target pane never opens archives";
}

TEST_F(FileOpsFixture, OpenInTheLeftPaneOpensArchivesAndAsksAboutQueuedEdits) {
    app.left_pane.current_dir = dir.path();
    test::write_file(dir / "plain.txt", "not an archive");
    apply_left_row_action(app, "plain.txt", FsRowAction::Open, false);
    // A left-pane file that is not an archive is handed to a program with its full path.
    EXPECT_EQ(spawned_argv(0).back(), (dir / "plain.txt").native());

    browsing().pending_edits.emplace_back(std::in_place_type<ZipEditDelete>, kNotes);
    apply_left_row_action(app, "a.zip", FsRowAction::Open, false);
    // Opening an archive while edits are queued shows the unsaved-changes dialog and keeps the
    // current state.
    EXPECT_TRUE(app.show_unsaved_dialog);
    EXPECT_TRUE(std::holds_alternative<state::Browsing>(app.state));

    browsing().pending_edits.clear();
    apply_left_row_action(app, "a.zip", FsRowAction::Open, false);
    EXPECT_TRUE(std::holds_alternative<state::Loading>(app.state));
    // With no queued edits, the same row starts loading the archive at dir/a.zip, which is the
    // fixture's archive.
    EXPECT_EQ(app.archive_path, archive);
}

TEST_F(FileOpsFixture, AddToArchiveQueuesAnAdditionAtTheRootEachTime) {
    app.left_pane.current_dir = target;
    app.browse_prefix = "docs/";
    apply_left_row_action(app, "new.txt", FsRowAction::AddToArchive, false);
    apply_left_row_action(app, "new.txt", FsRowAction::AddToArchive, false);
    // Adding the same file twice queues two separate edits; duplicates are not merged.
    ASSERT_EQ(browsing().pending_edits.size(), 2u);
    const auto& add = std::get<ZipEditAdd>(browsing().pending_edits[1]);
    // The added entry goes in at the archive's root under the file's own name, not under
    // browse_prefix "docs/".
    EXPECT_EQ(add.name, "new.txt");
    EXPECT_EQ(add.source, target / "new.txt");
    EXPECT_EQ(last_toast(), "'new.txt' added to archive edits");

    later();
    apply_target_row_action(app, "new.txt", FsRowAction::AddToArchive, false);
    // Add to Archive from the target pane queues nothing.
    EXPECT_EQ(browsing().pending_edits.size(), 2u);
    app.state = state::DropZone{};
    apply_left_row_action(app, "new.txt", FsRowAction::AddToArchive, false);
    // Outside Browsing, the left pane's Add to Archive queues nothing and posts no new toast.
    EXPECT_EQ(app.toasts.size(), 1u);
}

TEST_F(FileOpsFixture, TextEditorAndRevealStartProgramsWithArgumentLists) {
    apply_target_row_action(app, "x.txt", FsRowAction::OpenWithTextEdit, false);
    // With no editor installed, the action warns instead of starting anything.
    EXPECT_EQ(last_toast(), "Cannot open TextEdit: no text editor is installed");
    EXPECT_EQ(last_kind(), ToastKind::Warn);

    os.programs = {"gedit"};
    const std::string odd = "it's \"$(odd)\"; name.txt";
    apply_left_row_action(app, odd, FsRowAction::OpenWithTextEdit, false);
    apply_target_row_action(app, odd, FsRowAction::ShowInFinder, false);
    ASSERT_EQ(os.calls.size(), 2u);
    // The odd name reaches gedit as one argv element joined to the folder path, with no shell
    // quoting or expansion.
    EXPECT_EQ(spawned_argv(0), (std::vector<std::string>{"gedit", (app.left_pane.current_dir / odd).native()}));
    EXPECT_FALSE(os.calls[1].waited);
    // Show in Finder with no gdbus or gio listed opens the row's folder with xdg-open, detached.
    EXPECT_EQ(spawned_argv(1), (std::vector<std::string>{"xdg-open", target.native()}));
}

}  // namespace
}  // namespace korvan
