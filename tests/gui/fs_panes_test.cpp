// The two folder panes: keys, clicks and double clicks applied to their
// state, the status line, and headless frames of the Browsing screen with a
// real folder on each side.
#include <gtest/gtest.h>

#include <imgui.h>

#include "file_ops_fixture.hpp"
#include "gui/browser/dual_pane.hpp"
#include "gui/browser/fs_pane.hpp"
#include "gui/browser/left_pane.hpp"
#include "gui/widgets/keys.hpp"
#include "gui_support/headless_ui.hpp"

namespace korvan {
namespace {

using test::FileOpsFixture;

// A folder shows "name selected", while a file shows its size in KiB; for example, 1536 bytes
// gives 1.5 KiB. A selection past the last row counts as none.
TEST(PaneStatusText, CountAndSelectedRow) {
    // The FsEntry fields are, in order, name, size and is_dir.
    const std::vector<FsEntry> rows{{"..", 0, true}, {"Photos", 0, true}, {"a.txt", 1536, false}};
    struct Case {
        std::optional<std::size_t> selected;
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, "3 items"},
        {0, "3 items  |  .. selected"},
        {1, "3 items  |  Photos selected"},
        {2, "3 items  |  a.txt (1.5 KiB)"},
        {3, "3 items"},  // past the end: nothing selected
    };
    for (const Case& c : cases) EXPECT_EQ(pane_status_text(rows, c.selected), c.text);
    // With no rows, index 0 is out of range, so only the count is shown.
    EXPECT_EQ(pane_status_text({}, 0), "0 items");
}

TEST(FsNameColour, SelectedFoldersAndFiles) {
    const Palette& p = light_palette();
    // Folders, including "..", use accent and files use text. A selected row uses on_accent
    // whether it is a folder or a file.
    EXPECT_EQ(fs_name_colour({"sub", 0, true}, false, p), p.accent);
    EXPECT_EQ(fs_name_colour({"..", 0, true}, false, p), p.accent);
    EXPECT_EQ(fs_name_colour({"a.txt", 0, false}, false, p), p.text);
    EXPECT_EQ(fs_name_colour({"sub", 0, true}, true, p), p.on_accent);
}

TEST(LeftPaneTexts, BadgeSummaryAndRecentNames) {
    KorvanApp app;
    app.archive_format = ArchiveFormat::TarGz;
    app.total_bytes = 2048;
    app.total_compressed = 512;
    // The summary is the format badge followed by total bytes → compressed bytes: 2048 becomes 2.0
    // KiB, and 512 stays in bytes.
    EXPECT_EQ(archive_summary_text(app), "G  |  2.0 KiB  →  512 B");
    EXPECT_EQ(format_badge(ArchiveFormat::SevenZ), "7");
    EXPECT_EQ(format_badge(ArchiveFormat::TarZst), "S");
    EXPECT_EQ(recent_item_name("/data/a.zip"), "a.zip");
    // A path that ends in a separator, or the root, has no last component, so the name is empty.
    EXPECT_EQ(recent_item_name("/data/"), "");
    EXPECT_EQ(recent_item_name("/"), "");
    app.archive_path = "/data/a.zip";
    // Only the archive that is open right now takes the accent colour.
    EXPECT_EQ(recent_item_colour(app, "/data/a.zip"), app.palette.accent);
    EXPECT_EQ(recent_item_colour(app, "/data/b.zip"), app.palette.text);
}

TEST(ParentDir, RootsAndTrailingSeparators) {
    // A trailing separator is dropped before going up, and the root is its own parent.
    EXPECT_EQ(parent_dir("/a/b"), "/a");
    EXPECT_EQ(parent_dir("/a/b/"), "/a");
    EXPECT_EQ(parent_dir("/a"), "/");
    EXPECT_EQ(parent_dir("/"), "/");
}

// The target folder holds "sub" and two files: rows "..", "sub", "a.txt", "b.zip".
struct PaneFixture : FileOpsFixture {
    // Fills the fixture's target folder, lists it in the target pane, then points the left pane at
    // the same folder, so both panes show the same four rows.
    PaneFixture() {
        fs::create_directories(target / "sub");
        test::write_file(target / "a.txt", "hello");
        fs::copy_file(archive, target / "b.zip");
        refresh_target_dir(app);
        app.left_pane.current_dir = target;
        refresh_left_dir(app);
    }
    std::vector<std::string> names(const TargetPaneState& pane) const {
        std::vector<std::string> out;
        for (const FsEntry& row : pane.entries) out.push_back(row.name);
        return out;
    }
};

TEST_F(PaneFixture, RowsListParentFoldersThenFiles) {
    EXPECT_EQ(names(app.target_pane), (std::vector<std::string>{"..", "sub", "a.txt", "b.zip"}));
}

TEST_F(PaneFixture, KeyMovesAndTheirPreview) {
    struct Case {
        const char* what;
        std::optional<std::size_t> start;
        ListKeys keys;
        std::optional<std::size_t> end;
        bool preview;
    };
    // From no selection, or from an index past the end, a move lands on row 0. At an edge the
    // selection stays and no preview is asked for. Left and right together end on row 3.
    const Case cases[] = {
        {"up from nothing", std::nullopt, {.up = true}, 0, true},
        {"down from nothing", std::nullopt, {.down = true}, 0, true},
        {"down on the last row", 3, {.down = true}, 3, false},
        {"up on row 0", 0, {.up = true}, 0, false},
        {"left then right", 1, {.left = true, .right = true}, 3, true},
        {"down from past the end", 9, {.down = true}, 0, true},
        {"no key", 2, {}, 2, false},
    };
    // The target pane is focused so that its keys apply.
    app.right_pane_focused = true;
    for (const Case& c : cases) {
        app.target_pane.selected = c.start;
        const FsKeyResult result = apply_fs_keys(app, kTargetPaneKind, c.keys);
        EXPECT_EQ(app.target_pane.selected, c.end) << c.what;
        EXPECT_EQ(result.preview.has_value(), c.preview) << c.what;
        if (c.preview) {
            // The preview path is the pane's folder joined with the name of the row the move ended
            // on.
            EXPECT_EQ(*result.preview, target / app.target_pane.entries[*c.end].name) << c.what;
        }
    }
}

// Keys change only the focused pane: focus false means the left pane is active and the target pane
// ignores them.
TEST_F(PaneFixture, KeysActOnlyInTheActivePane) {
    app.right_pane_focused = false;
    apply_fs_keys(app, kTargetPaneKind, {.down = true});
    EXPECT_FALSE(app.target_pane.selected);
    apply_fs_keys(app, kLeftPaneKind, {.down = true});
    EXPECT_EQ(app.left_pane.selected, 0u);
    app.right_pane_focused = true;
    apply_fs_keys(app, kLeftPaneKind, {.down = true});
    EXPECT_EQ(app.left_pane.selected, 0u);
}

// Activating "sub" enters it, clears the selection and leaves only "..". Back goes up one folder,
// and at the root it stays put.
TEST_F(PaneFixture, EnterSpaceAndBackspaceNavigate) {
    app.right_pane_focused = true;
    apply_fs_keys(app, kTargetPaneKind, {.activate = true});  // nothing selected: nothing happens
    EXPECT_EQ(app.target_pane.current_dir, target);
    app.target_pane.selected = 1;
    apply_fs_keys(app, kTargetPaneKind, {.activate = true});
    EXPECT_EQ(app.target_pane.current_dir, target / "sub");
    EXPECT_FALSE(app.target_pane.selected);
    EXPECT_EQ(names(app.target_pane), std::vector<std::string>{".."});
    app.target_pane.selected = 0;
    apply_fs_keys(app, kTargetPaneKind, {.activate = true});
    EXPECT_EQ(app.target_pane.current_dir, target);
    apply_fs_keys(app, kTargetPaneKind, {.back = true});
    EXPECT_EQ(app.target_pane.current_dir, dir.path());
    app.target_pane.current_dir = "/";
    apply_fs_keys(app, kTargetPaneKind, {.back = true});
    EXPECT_EQ(app.target_pane.current_dir, "/");
}

// os.calls counts the files handed to the system. An archive double-clicked in the left pane opens
// in the app instead and adds no call.
TEST_F(PaneFixture, OpeningFilesInEachPane) {
    app.right_pane_focused = true;
    app.target_pane.selected = 3;  // b.zip: the target pane hands it to the system
    apply_fs_keys(app, kTargetPaneKind, {.activate = true});
    ASSERT_EQ(os.calls.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<state::Browsing>(app.state));

    app.right_pane_focused = false;
    app.left_pane.selected = 2;  // a.txt: not an archive, to the system as well
    apply_fs_keys(app, kLeftPaneKind, {.activate = true});
    EXPECT_EQ(os.calls.size(), 2u);
    EXPECT_EQ(app.left_pane.selected, 2u);
    EXPECT_TRUE(std::holds_alternative<state::Browsing>(app.state));

    apply_fs_outcome(app, kLeftPaneKind, {.file_double_click = "b.zip"});  // an archive: opened here
    EXPECT_TRUE(std::holds_alternative<state::Loading>(app.state));
    EXPECT_EQ(os.calls.size(), 2u);
}

// A click selects the row, focuses its pane and shows a preview of the pane's folder joined with
// the row's name. An index past the end is still selected but has no preview.
TEST_F(PaneFixture, ClickSelectsActivatesAndPreviews) {
    apply_fs_outcome(app, kTargetPaneKind, {.clicked = 0});
    EXPECT_EQ(app.target_pane.selected, 0u);
    EXPECT_TRUE(app.right_pane_focused);
    EXPECT_TRUE(app.preview_visible);
    EXPECT_EQ(app.preview.fs_path, target / "..");

    app.preview_visible = false;
    apply_fs_outcome(app, kLeftPaneKind, {.clicked = 7});  // past the end: selected, not previewed
    EXPECT_EQ(app.left_pane.selected, 7u);
    EXPECT_FALSE(app.right_pane_focused);
    EXPECT_FALSE(app.preview_visible);

    apply_fs_outcome(app, kTargetPaneKind, {.folder_double_click = ".."});
    EXPECT_EQ(app.target_pane.current_dir, dir.path());
    // "target" is resolved from the current folder, which the ".." above moved up to the fixture's
    // dir. Entering a folder clears the selection.
    apply_fs_outcome(app, kTargetPaneKind, {.folder_double_click = "target"});
    EXPECT_EQ(app.target_pane.current_dir, target);
    EXPECT_FALSE(app.target_pane.selected);
}

TEST_F(PaneFixture, AddToArchiveQueuesFromTheLeftMenu) {
    apply_fs_outcome(app, kLeftPaneKind, {.menu_choice = FsMenuChoice{"a.txt", FsRowAction::AddToArchive, false}});
    // A single AddToArchive choice from the left menu queues exactly one edit.
    ASSERT_EQ(browsing().pending_edits.size(), 1u);
}


// Runs real frames and clicks items by their probe names, so these tests go through the drawing
// code.
struct PaneFrames : PaneFixture {
    test::HeadlessUi ui;
    PaneFrames() { app.archive_name = "a.zip"; }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) ui.app_frame(app);
    }
    bool shown(const std::string& name) const { return ui.probe().has(name); }
    void click(const std::string& name) {
        ASSERT_TRUE(shown(name)) << name;
        const probe::Rect rect = ui.probe().items.at(name);
        // The click lands 40 px into the item, or at its middle if it is narrower than 80 px, and
        // at its vertical centre.
        ui.click_app({rect.min.x + std::min(40.0f, rect.width() / 2), rect.center().y}, app);
    }
};

TEST_F(PaneFrames, TargetRowsAndAClickThatPreviews) {
    frames(2);
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(shown("fs.target.row" + std::to_string(r))) << r;
    EXPECT_FALSE(shown("fs.target.row4"));
    click("fs.target.row2");
    EXPECT_EQ(app.target_pane.selected, 2u);
    EXPECT_TRUE(app.right_pane_focused);
    EXPECT_TRUE(app.preview_visible);
    frames();
    // The table stays up for one more frame, since a second click could still follow.
    EXPECT_TRUE(shown("fs.target.row0"));  // kept while a second click may follow
    frames(30);                            // half a second
    // After 30 more frames the preview panel has replaced the table.
    EXPECT_FALSE(shown("fs.target.row0"));  // the preview panel took the table's place
}

TEST_F(PaneFrames, DoubleClickOnATargetFolderEntersIt) {
    frames(2);
    ASSERT_EQ(app.target_pane.entries[1].name, "sub");
    click("fs.target.row1");
    click("fs.target.row1");
    EXPECT_EQ(app.target_pane.current_dir, target / "sub");
    // The folder just entered is not covered by a preview.
    EXPECT_FALSE(app.preview_visible) << "the entered folder's listing is covered by its own preview";
    frames(30);
    EXPECT_TRUE(shown("fs.target.row0"));
}

TEST_F(PaneFrames, LeftHeaderSwitchesBetweenArchiveAndFolder) {
    frames(2);
    EXPECT_TRUE(shown("entries.row0"));
    EXPECT_FALSE(shown("left.to_archive"));
    click("left.to_folder");
    EXPECT_TRUE(app.left_pane_shows_fs);
    // Switching to the folder view sets the left folder to the fixture's dir instead of the target
    // folder set earlier, and clears the selection.
    EXPECT_EQ(app.left_pane.current_dir, dir.path());
    EXPECT_FALSE(app.left_pane.selected);
    frames();
    EXPECT_TRUE(shown("fs.left.row0"));
    click("left.to_archive");
    EXPECT_FALSE(app.left_pane_shows_fs);
    frames();
    EXPECT_TRUE(shown("entries.row0"));
}

TEST_F(PaneFrames, LeftFolderKeysMoveInTheSameFrameAndPreview) {
    app.left_pane_shows_fs = true;
    frames(2);
    // The key moves the selection in the same frame it is pressed, and only in the left pane; the
    // target pane's selection stays empty.
    ui.press(key::Down);
    frames();
    EXPECT_EQ(app.left_pane.selected, 0u);
    EXPECT_TRUE(app.preview_visible);
    EXPECT_EQ(app.preview.fs_path, target / "..");
    EXPECT_FALSE(app.target_pane.selected);
    frames();
    EXPECT_TRUE(shown("fs.left.row0"));  // the left table stays
}

TEST_F(PaneFrames, RecentMenuEmptyAndOpening) {
    frames(2);
    click("left.recent_button");
    frames();
    EXPECT_TRUE(shown("left.recent_menu"));
    // With no recent archives, the menu shows only the "No recent files" item.
    EXPECT_FALSE(shown("left.recent0"));
    const auto edges = test::glyph_edges(ui.probe().items.at("left.no_recent"));
    ASSERT_FALSE(edges.empty());
    // Each glyph edge's top lies more than a pixel to the right of its bottom, so the text leans.
    for (const auto& [top, bottom] : edges) EXPECT_GT(top.x, bottom.x + 1) << "\"No recent files\" leans right: italics";
    // The headless UI owns its own ImGui context, which has to be made current before the popup
    // can be closed directly.
    ImGui::SetCurrentContext(ui.context());
    ImGui::ClosePopupToLevel(0, false);
    app.recent_archives = {target / "b.zip", archive};
    browsing().pending_edits.push_back(ZipEditAdd{"x", target / "a.txt"});
    frames();
    click("left.recent_button");
    frames();
    click("left.recent0");
    // The queued edit does not hold up the switch: the chosen archive starts loading at once.
    EXPECT_TRUE(std::holds_alternative<state::Loading>(app.state));  // no question about the queued edit
}

}  // namespace
}  // namespace korvan
