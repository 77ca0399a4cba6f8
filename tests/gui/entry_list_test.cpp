// The entry list's logic without drawing: key moves, Activate and Back, the
// outcome of the rows, going up a level, and the row texts.
#include <gtest/gtest.h>

#include "gui/browser/entry_list.hpp"
#include "gui/browser/entry_rows.hpp"
#include "gui/core/archive_view.hpp"
#include "support/kept_names.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

EntryInfo entry(std::string name, bool is_dir = false, std::optional<std::uint64_t> size = 10) {
    EntryInfo e;
    e.name = test::kept_name(name);
    e.is_dir = is_dir;
    e.size = size;
    return e;
}

struct ListFixture : ::testing::Test {
    KorvanApp app;
    std::vector<fs::path> opened;  // listings started

    ListFixture() {
        // Spawned work is dropped, so no background job started by the list ever runs in these
        // tests.
        app.seams.spawn = [](std::function<void()>) {};
        app.archive_path = "/archives/top.zip";
        // Root rows: 0 parent, 1 docs/ (made up), 2 img/ (a folder entry), 3 a.txt, 4 b.txt.
        browse({entry("docs/img/p.png"), entry("img/", true), entry("a.txt"), entry("b.txt"), entry("docs/r.md")});
    }
    void browse(std::vector<EntryInfo> entries) {
        // Each entry's index is its position here. Rows of the root are 0 parent, 1 docs/
        // (derived), 2 img/, 3 a.txt and 4 b.txt, so row r shows entry r-1 from row 2 on.
        for (std::size_t i = 0; i < entries.size(); ++i) entries[i].index = i;
        // Replacing the whole state leaves every other Browsing member empty, including the
        // selection.
        app.state = state::Browsing{std::move(entries), {}, {}};
    }
    state::Browsing& browsing() { return std::get<state::Browsing>(app.state); }
    std::set<std::size_t> selected() { return browsing().selected; }
};

TEST_F(ListFixture, KeyMovesFromCursorSelectionOrNothing) {
    struct Case {
        const char* what;
        std::optional<std::size_t> cursor;
        std::set<std::size_t> selection;
        ListKeys keys;
        std::optional<std::size_t> to;
        std::set<std::size_t> selected_after;
    };
    // A row backed by an entry selects that entry, so row 4 selects entry 3, while the parent and
    // the derived docs/ row select nothing. Without a usable cursor the move starts from the
    // selected entry's row: selection {2} is row 3, so Down reaches 4 and Up reaches 2. With
    // neither a cursor nor a selection, any move lands on row 0.
    const Case cases[] = {
        {"down without a row", {}, {}, {.down = true}, 0, {}},
        {"up without a row", {}, {}, {.up = true}, 0, {}},
        {"down from the parent row", 0, {}, {.down = true}, 1, {}},
        {"down onto a folder entry", 1, {}, {.down = true}, 2, {1}},
        {"down on the last row stays", 4, {}, {.down = true}, 4, {3}},
        {"up on row 0 stays", 0, {}, {.up = true}, 0, {}},
        {"from the selection", {}, {2}, {.down = true}, 4, {3}},
        {"a cursor past the end counts as unset", 9, {2}, {.up = true}, 2, {1}},
        {"a cursor past the end and no selection", 9, {}, {.down = true}, 0, {}},
        {"left to the first row", 3, {}, {.left = true}, 0, {}},
        {"right to the last row", 1, {}, {.right = true}, 4, {3}},
        {"up wins over down", 3, {}, {.up = true, .down = true}, 2, {1}},
    };
    for (const auto& c : cases) {
        app.list_cursor = c.cursor;
        browsing().selected = c.selection;
        // This is reset for each case, so the check below sees only this move's effect on the
        // preview.
        app.preview_visible = false;
        EXPECT_EQ(apply_list_keys(app, c.keys), c.to) << c.what;
        EXPECT_EQ(app.list_cursor, c.to) << c.what;
        EXPECT_EQ(selected(), c.selected_after) << c.what;
        // Only a file row previews.
        EXPECT_EQ(app.preview_visible, c.to >= 3u) << c.what;
    }
}

TEST_F(ListFixture, NothingActsWhileTheTargetPaneIsActive) {
    // With the target pane focused every key is ignored, including Back, which otherwise works
    // even without rows. No row is returned, the cursor stays unset and the prefix is unchanged.
    app.right_pane_focused = true;
    app.browse_prefix = "docs/";
    for (ListKeys keys : {ListKeys{.up = true}, ListKeys{.down = true}, ListKeys{.activate = true},
                          ListKeys{.back = true}, ListKeys{.right = true}}) {
        EXPECT_FALSE(apply_list_keys(app, keys));
        EXPECT_FALSE(app.list_cursor);
        EXPECT_EQ(app.browse_prefix, "docs/");
    }
}

TEST_F(ListFixture, ActivateEntersFoldersAndBackLeavesThem) {
    app.list_cursor = 1;
    // Row 1 is the derived docs/ folder, so Activate enters it and clears the cursor.
    apply_list_keys(app, {.activate = true});
    EXPECT_EQ(app.browse_prefix, "docs/");
    EXPECT_FALSE(app.list_cursor);
    // Inside docs/: 0 parent, 1 img/, 2 r.md. Down and Activate in one frame enter img/.
    app.list_cursor = 0;
    // Down is applied before Activate, moving from the parent row to row 1 (img/) and then
    // entering it.
    apply_list_keys(app, {.down = true, .activate = true});
    EXPECT_EQ(app.browse_prefix, "docs/img/");
    // Each Back strips one level: docs/img/ becomes docs/, then the root. A Back at the root stays
    // there instead of leaving the archive, as the check on left_pane_shows_fs below confirms.
    for (const char* expected : {"docs/", "", ""}) {
        app.list_cursor = 1;
        browsing().selected = {0};
        apply_list_keys(app, {.back = true});
        EXPECT_EQ(app.browse_prefix, expected);
    }
    EXPECT_TRUE(app.left_pane_shows_fs == false);
}

TEST_F(ListFixture, BackInTheSameFrameLeavesOnlyItsOwnEffect) {
    app.browse_prefix = "docs/";
    app.list_cursor = 1;
    // Back overrides Down and Activate in the same frame. From docs/ only the step up remains,
    // with no cursor, selection or preview left over, and no row is returned.
    EXPECT_FALSE(apply_list_keys(app, {.down = true, .activate = true, .back = true}));
    EXPECT_EQ(app.browse_prefix, "");
    EXPECT_FALSE(app.list_cursor);
    EXPECT_TRUE(selected().empty());
    EXPECT_FALSE(app.preview_visible);
}

TEST_F(ListFixture, ActivateOnTheParentRowGoesUp) {
    app.browse_prefix = "docs/img/";
    app.list_cursor = 0;
    // Activate on the parent row already goes up one level, so the Back pressed in the same frame
    // is not applied on top of it.
    apply_list_keys(app, {.activate = true, .back = true});
    EXPECT_EQ(app.browse_prefix, "docs/");  // one level: Back is skipped
}

TEST_F(ListFixture, KeysMoveOverTheSearchResult) {
    // The match ignores case, since DOCS finds both docs/ paths, and the rows become the matches
    // instead of the folder's contents.
    app.search_text = "DOCS";
    // Rows: 0 parent, 1 docs/img/p.png, 2 docs/r.md.
    apply_list_keys(app, {.right = true});
    // Right lands on the last match, docs/r.md, which is entry 4.
    EXPECT_EQ(selected(), std::set<std::size_t>{4});
    browse({entry("docs/", true), entry("docs/x")});
    app.list_cursor = 1;
    // Entering a folder from the search result changes the prefix but keeps the search, so the
    // rows are still the two matches.
    apply_list_keys(app, {.activate = true});
    EXPECT_EQ(app.browse_prefix, "docs/");
    EXPECT_EQ(current_archive_rows(app).size(), 2u);  // still the search result
}

TEST_F(ListFixture, WithoutEntriesOnlyBackActs) {
    // With no entries no move finds a row, but Back still works on the prefix alone.
    browse({});
    app.browse_prefix = "a/b/";
    apply_list_keys(app, {.down = true});
    EXPECT_FALSE(app.list_cursor);
    apply_list_keys(app, {.back = true});
    EXPECT_EQ(app.browse_prefix, "a/");
}

TEST_F(ListFixture, OutcomeChangesTheFolderAtMostOnce) {
    app.browse_prefix = "docs/img/";
    // go_up and enter_folder are both set, yet the folder changes once: docs/img/ becomes docs/.
    apply_entry_list_outcome(app, {.go_up = true, .enter_folder = "img/"}, true);
    EXPECT_EQ(app.browse_prefix, "docs/");
    // enter_folder is the only folder change here, and it replaces the prefix as a whole, so docs/
    // becomes img/. The View action on row 3 leaves nothing selected.
    apply_entry_list_outcome(app, {.enter_folder = "img/", .menu_action = std::pair{std::size_t(3), EntryRowAction::View}},
                             true);
    EXPECT_EQ(app.browse_prefix, "img/");
    EXPECT_TRUE(selected().empty());
    app.right_pane_focused = true;
    apply_entry_list_outcome(app, {.menu_action = std::pair{std::size_t(3), EntryRowAction::Delete}}, true);
    // The row's entry became the only selected one, so the deletion is queued for it.
    const auto& edits = std::get<state::Browsing>(app.state).pending_edits;
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(std::get<ZipEditDelete>(edits[0]).index, 3u);
    // A menu action on a row also moves focus back to the entry list.
    EXPECT_FALSE(app.right_pane_focused);
}

TEST_F(ListFixture, GoingUpLeavesTheArchiveForTheEnclosingOneOrItsFolder) {
    test::TempDir dir;
    test::write_file(dir / "top.zip", "");
    app.archive_path = dir / "top.zip";
    // With an empty archive stack, the left pane switches to the archive's own folder and lists
    // top.zip, while the archive stays open in Browsing state.
    go_up_level(app, false);
    EXPECT_TRUE(app.left_pane_shows_fs);
    EXPECT_EQ(app.left_pane.current_dir, dir.path());
    ASSERT_EQ(app.left_pane.entries.size(), 2u);
    EXPECT_EQ(app.left_pane.entries[1].name, "top.zip");
    EXPECT_TRUE(std::holds_alternative<state::Browsing>(app.state));

    app.archive_stack = {dir / "outer.zip", dir / "middle.zip"};
    // With a stack, the last archive pushed is popped and reopened, so the state goes back to
    // Loading for middle.zip.
    go_up_level(app, false);
    EXPECT_EQ(app.archive_stack, std::vector<fs::path>{dir / "outer.zip"});
    EXPECT_EQ(app.archive_path, dir / "middle.zip");
    EXPECT_TRUE(std::holds_alternative<state::Loading>(app.state));
}

TEST(ParentPrefix, StripsOneLevel) {
    const std::pair<const char*, const char*> cases[] = {
        {"docs/img/", "docs/"}, {"docs/", ""}, {"a/b//", "a/"}, {"", ""}, {"a", ""}, {"a//b/", "a//"},
    };
    for (const auto& [prefix, parent] : cases) EXPECT_EQ(parent_prefix(prefix), parent) << prefix;
}

ArchiveBrowseItem file_item(std::string name) {
    ArchiveBrowseItem item;
    item.display_name = std::move(name);
    // An entry index makes this a file row; every size field stays at its default.
    item.entry_index = 0;
    return item;
}

TEST(EntryRowTexts, GlyphAndKindBySuffix) {
    // The kind follows the last suffix, ignoring case, so site.tar.gz reads as GZip like pack.tgz
    // but gets a different glyph. A dot at the end or only inside a folder part counts as no
    // suffix. A trailing slash gives the folder glyph, but the kind stays Document unless is_dir
    // is set.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"pack.tgz", "□", "GZip archive"},       {"site.tar.gz", "▨", "GZip archive"}, {"go", "□", "Go source"},
        {"Makefile", "□", "Document"},           {"ends.", "□", "Document"},          {"PHOTO.JPG", "▣", "JPEG image"},
        {"old.files/readme", "□", "Document"},   {"main.CPP", "◇", "C++ source"},     {"a.h", "◇", "C header"},
        {"x.yml", "⚙", "YAML"},                  {"run.sh", "▸", "Shell script"},     {"", "□", "Document"},
        {"notes.md", "≡", "Markdown"},           {"x/", "▶", "Document"},             {"v.MKV", "▷", "Matroska video"},
    };
    for (const auto& [name, glyph, kind] : cases) {
        EXPECT_EQ(entry_glyph(file_item(name)), glyph) << name;
        EXPECT_EQ(kind_label(file_item(name)), kind) << name;
    }
    ArchiveBrowseItem dir = file_item("docs/");
    dir.is_dir = true;
    EXPECT_EQ(entry_glyph(dir), "▶");
    EXPECT_EQ(kind_label(dir), "Folder");
}

TEST(EntryRowTexts, SizesDatesAndHeader) {
    ArchiveBrowseItem item = file_item("a");
    // With no size set, the size cell reads 0 B while the packed cell shows --.
    EXPECT_EQ(size_cell_text(item), "0 B");
    EXPECT_EQ(packed_cell_text(item), "--");
    // Up to 1023 the value stays in bytes. From 1024 it is shown in KiB with one decimal, so 1536
    // reads 1.5 KiB.
    for (const auto& [size, text] : {std::pair<std::uint64_t, const char*>{1023, "1023 B"}, {1024, "1.0 KiB"},
                                     {1536, "1.5 KiB"}}) {
        item.size = size;
        item.compressed_size = size;
        EXPECT_EQ(size_cell_text(item), text);
        EXPECT_EQ(packed_cell_text(item), text);
    }
    ArchiveBrowseItem folder;
    folder.is_dir = true;
    // A folder with no size shows --, but one with a size of 0 shows 0 B.
    EXPECT_EQ(size_cell_text(folder), "--");
    folder.size = 0;
    EXPECT_EQ(size_cell_text(folder), "0 B");
    // Seconds are dropped, and each field is zero-padded.
    EXPECT_EQ(modified_cell_text(EntryDateTime{2024, 3, 7, 9, 5, 59}), "2024-03-07 09:05");
    EXPECT_EQ(modified_cell_text(std::nullopt), "-");
    EXPECT_EQ(name_header_text(""), "Name");
    // The prefix follows two spaces, with a leading slash and no trailing slash.
    EXPECT_EQ(name_header_text("docs/img/"), "Name  /docs/img");
}

}  // namespace
}  // namespace korvan
