// File-system rows read from a real temporary folder.
#include <gtest/gtest.h>

#include "gui/core/fs_listing.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using test::TempDir;

std::vector<std::string> names_of(const std::vector<FsEntry>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.name);
    return names;
}

TEST(FsListing, ParentRowFoldersThenFilesHiddenLeftOut) {
    TempDir dir;
    for (const char* name : {"Zeta", "alpha", "Beta", "aa", ".DS_Store"}) test::write_file(dir / name, "12345");
    fs::create_directories(dir / "zz");
    fs::create_directories(dir / ".git");
    fs::create_directories(dir / "Mid");
    fs::create_directory_symlink(dir / "zz", dir / "link-to-zz");
    // "é" stored decomposed, as some file systems hand it over.
    test::write_file(dir / "e\xCC\x81t\xC3\xA9", "x");

    const auto rows = list_fs_rows(dir.path());
    EXPECT_EQ(names_of(rows), (std::vector<std::string>{"..", "Mid", "zz", "aa", "alpha", "Beta", "link-to-zz", "Zeta",
                                                        "\xC3\xA9t\xC3\xA9"}));
    EXPECT_TRUE(rows[0].is_dir);
    EXPECT_EQ(rows[0].size, 0u);
    EXPECT_TRUE(rows[2].is_dir);
    EXPECT_FALSE(rows[6].is_dir);  // a link to a folder is listed among the files
    EXPECT_EQ(rows[3].size, 5u);
}

// The bytes on disk stay with each row, for its path; only the shown name is NFC or repaired.
TEST(FsListing, RowsKeepTheNameBytesTheFolderGave) {
    TempDir dir;
    const struct {
        std::string disk, shown;
    } cases[] = {
        {"Cafe\xCC\x81", "Caf\xC3\xA9"},    // decomposed, as from macOS
        {"d\xE9j\xE0", "d\xEF\xBF\xBDj\xEF\xBF\xBD"},  // Latin-1
        {"plain", "plain"},
    };
    for (const auto& c : cases) test::write_file(dir / c.disk, "x");
    const auto rows = list_fs_rows(dir.path());
    EXPECT_EQ(rows[0].disk_name, "..");
    for (const auto& c : cases) {
        const auto row = std::ranges::find(rows, c.shown, &FsEntry::name);
        ASSERT_NE(row, rows.end()) << c.shown;
        EXPECT_EQ(row->disk_name, c.disk);
        EXPECT_EQ(row->size, 1u);
    }
}

TEST(FsListing, RootHasNoParentRowAndAMissingFolderOnlyOne) {
    const auto root = list_fs_rows("/");
    ASSERT_FALSE(root.empty());
    EXPECT_NE(root[0].name, "..");
    TempDir dir;
    EXPECT_EQ(names_of(list_fs_rows(dir / "gone")), std::vector<std::string>{".."});
    EXPECT_TRUE(list_fs_rows("").empty());
}

TEST(FsListing, RefreshFillsItsOwnPaneAndClearsTheSelection) {
    TempDir dir;
    test::write_file(dir / "f", "1");
    KorvanApp app;
    app.left_pane.current_dir = dir.path();
    app.left_pane.selected = 3;
    app.target_pane.current_dir = dir / "gone";
    app.target_pane.selected = 1;
    refresh_left_dir(app);
    refresh_target_dir(app);
    EXPECT_EQ(names_of(app.left_pane.entries), (std::vector<std::string>{"..", "f"}));
    EXPECT_FALSE(app.left_pane.selected);
    EXPECT_EQ(names_of(app.target_pane.entries), std::vector<std::string>{".."});
    EXPECT_FALSE(app.target_pane.selected);
}

}  // namespace
}  // namespace korvan
