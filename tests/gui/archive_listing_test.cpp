/*
 * Checks the text preview of an archive's contents built by archive_listing_text, and by
 * format_archive_listing for a file on disk. The text opens with a header line of name and size, a
 * rule and a blank line, then a summary line of format, folder and file counts and the sum of
 * known file sizes. Below 200 entries each entry gets its own line, folders first. From 200 on,
 * files are grouped under top-level folders, with second-level folders drawn beneath them. The
 * helpers build EntryInfo values whose names pass through test::kept_name.
 */
#include "gui/preview/archive_listing.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/kept_names.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

// A line of 50 box-drawing characters, the rule that header() expects under the archive name.
const std::string kRule = [] {
    std::string line;
    for (int i = 0; i < 50; ++i) line += "\u2500";
    return line;
}();

EntryInfo file(std::string name, std::optional<std::uint64_t> size) {
    EntryInfo e;
    e.name = test::kept_name(name);
    e.size = size;
    return e;
}

EntryInfo folder(std::string name) {
    EntryInfo e;
    e.name = test::kept_name(name);
    e.is_dir = true;
    return e;
}

ArchiveListing zip_of(std::vector<EntryInfo> entries) { return {ArchiveFormat::Zip, std::move(entries)}; }

// The expected start of every listing: the package sign, name, size in parentheses, the rule and a
// blank line.
std::string header(const std::string& name, const std::string& size) {
    return "\U0001F4E6 " + name + "  (" + size + ")\n" + kRule + "\n\n";
}

TEST(ArchiveListing, SmallArchiveListsFoldersThenFilesWithUnknownSizes) {
    const auto text = archive_listing_text(
        "backup.zip", 1536, zip_of({folder("docs/"), file("docs/a.txt", 10), file("b.txt", std::nullopt)}));
    // Worked numbers: 1536 bytes shows as 1.5 KiB. The summary sum of 10 B counts only a.txt,
    // because b.txt's unknown size adds nothing and prints as "?".
    EXPECT_EQ(text, header("backup.zip", "1.5 KiB") +
                        "Format: Zip  |  1 folders, 2 files  |  10 B\n\n"
                        "  \U0001F4C1 docs/\n"
                        "\n"
                        "  \U0001F4C4 docs/a.txt  (10 B)\n"
                        "  \U0001F4C4 b.txt  (?)\n");
}

TEST(ArchiveListing, NoBlankLineWithoutBothKinds) {
    // With only files present, no blank line separates a folder block from a file block.
    EXPECT_EQ(archive_listing_text("x", 0, zip_of({file("a", 1)})),
              header("x", "0 B") + "Format: Zip  |  0 folders, 1 files  |  1 B\n\n  \U0001F4C4 a  (1 B)\n");
}

std::vector<EntryInfo> root_files(std::size_t n) {
    std::vector<EntryInfo> entries;
    for (std::size_t i = 0; i < n; ++i) entries.push_back(file("r" + std::to_string(i), 1));
    return entries;
}

// 199 entries are listed in full. Adding one folder entry makes 200 and switches to the summary,
// where the folder still counts in the summary line but gets no line of its own.
TEST(ArchiveListing, SummaryStartsAtTwoHundredEntries) {
    const auto full = archive_listing_text("x", 0, zip_of(root_files(199)));
    const auto summary = archive_listing_text("x", 0, zip_of([] {
                                                  auto e = root_files(199);
                                                  e.insert(e.begin(), folder("f/"));
                                                  return e;
                                              }()));
    EXPECT_NE(full.find("\U0001F4C4 r198  (1 B)"), std::string::npos);
    // In the summary folder entries play no part: no folder line, root files only.
    EXPECT_EQ(summary.find("\U0001F4C1"), std::string::npos);
    EXPECT_NE(summary.find("Format: Zip  |  1 folders, 199 files  |  199 B\n\n  \U0001F4C4 r0  (1 B)\n"),
              std::string::npos);
    EXPECT_NE(full.find("Format: Zip  |  0 folders, 199 files"), std::string::npos);
}

TEST(ArchiveListing, SummaryCountsTopAndSecondLevelFolders) {
    std::vector<EntryInfo> entries{file("src/main.c", 7), file("a/x", 1), file("a/b/y", 2),
                                   file("a/b/c/z", 3),   file("a/d/w", 4), file("r", 5)};
    auto more = root_files(195);
    entries.insert(entries.end(), more.begin(), more.end());
    const auto text = archive_listing_text("big.zip", 0, zip_of(entries));
    const std::string expected_folders =
        "  \U0001F4C1 a  (4 files, 10 B)\n"
        "     \u251C\u2500\u2500 b/  (2 files, 5 B)\n"
        "     \u2514\u2500\u2500 d/  (1 files, 4 B)\n"
        "  \U0001F4C1 src  (1 files, 7 B)\n"
        "\n"
        "  \U0001F4C4 r  (5 B)\n";
    // Worked sums: a holds x, b/y, b/c/z and d/w, so 4 files and 1+2+3+4 = 10 B. Its b/ holds y
    // and c/z, so 2 files and 5 B. The total of 217 B is 7+10+5 from the named files plus 195 from
    // the root files, and 6+195 gives 201 files.
    EXPECT_NE(text.find("Format: Zip  |  0 folders, 201 files  |  217 B\n\n" + expected_folders), std::string::npos)
        << text.substr(0, 600);
}

TEST(ArchiveListing, SummaryOfFoldersOnlyEndsWithTheLastFolder) {
    std::vector<EntryInfo> entries;
    for (int i = 0; i < 200; ++i) entries.push_back(file("docs/img/" + std::to_string(i), std::nullopt));
    const auto text = archive_listing_text("x", 0, zip_of(entries));
    // No root files follow, so the text ends on the last second-level line. Files of unknown size
    // sum as 0 B.
    EXPECT_TRUE(text.ends_with("  \U0001F4C1 docs  (200 files, 0 B)\n     \u2514\u2500\u2500 img/  (200 files, 0 B)\n"))
        << text;
}

TEST(ArchiveListing, DamagedArchiveOnDiskBecomesALineOfText) {
    test::TempDir dir;
    // A zip local-header signature followed by text: reading fails, and the failure is shown as a
    // line after the header rather than returned as an error.
    std::ofstream(dir / "bad.zip", std::ios::binary) << "PK\3\4 this is not an archive";
    const auto text = format_archive_listing(dir / "bad.zip", "bad.zip", 30);
    EXPECT_TRUE(text.starts_with(header("bad.zip", "30 B") + "Failed to read archive: ")) << text;
    EXPECT_TRUE(text.ends_with("\n"));
}

TEST(ArchiveListing, RealZipOnDiskListsItsEntries) {
    test::TempDir dir;
    test::ZipBuilder zip;
    zip.add({.name = "docs/"});
    zip.add({.name = "docs/a.txt", .data = "0123456789", .method = 8});
    std::ofstream(dir / "backup.zip", std::ios::binary) << zip.bytes();
    const auto text = format_archive_listing(dir / "backup.zip", "backup.zip", 1536);
    // The stored folder entry docs/ keeps its own line here, because the listing is under 200
    // entries.
    EXPECT_NE(text.find("Format: Zip  |  1 folders, 1 files  |  10 B\n\n  \U0001F4C1 docs/\n\n"
                        "  \U0001F4C4 docs/a.txt  (10 B)\n"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace korvan
