/*
 * Checks the routing helpers that the dispatch tests rely on, each one without a UI, as tables of
 * name, size and expected result. They cover preview_extension, is_archive_ext, route_fs_preview
 * for files and folders, and route_entry_preview for archive entries. Most rows sit just at or
 * just over the 20 MiB limit, to show which routes that limit applies to.
 */
#include <gtest/gtest.h>

#include "gui/core/archive_view.hpp"
#include "gui/preview/preview_kinds.hpp"

namespace korvan {
namespace {

// 20 × 1024 × 1024 bytes, the largest size that is still previewed.
constexpr std::uint64_t kLimit = 20'971'520;

TEST(PreviewKinds, ExtensionIsShortBlankFreeAndLowerCase) {
    // The extension is lowercased. It is empty when there is no dot, when it ends in a dot, when
    // it holds a blank, or when it is longer than ten characters ("abcdefghij" passes,
    // "abcdefghijk" does not).
    const std::pair<const char*, const char*> cases[] = {
        {"Photo.JPG", "jpg"}, {"notes", ""},        {"a.b c", ""},           {"x.abcdefghijk", ""},
        {"x.abcdefghij", "abcdefghij"}, {"trailing.", ""}, {".gitignore", "gitignore"}, {"a.tar.GZ", "gz"},
    };
    for (const auto& [name, ext] : cases) EXPECT_EQ(preview_extension(name), ext) << name;
}

TEST(PreviewKinds, ArchiveNames) {
    // The check is case-insensitive and knows tar.gz as an ending. It rejects tbz2, txz and zipx,
    // a bare ".zip", and a ".zip" that only names a parent folder.
    const std::pair<const char*, bool> cases[] = {
        {"backup.zip", true}, {"A.TAR.GZ", true}, {"x.tgz", true},     {"dir/x.7z", true},  {"x.tbz2", false},
        {"x.txz", false},     {".zip", false},    {"dir.zip/x", false}, {"x.zipx", false}, {"..", false},
    };
    for (const auto& [name, archive] : cases) EXPECT_EQ(is_archive_ext(name), archive) << name;
}

TEST(PreviewKinds, FileSystemRoutes) {
    using R = PreviewRoute;
    // Folders are summarized whatever their size. Over the limit, text files are still shown in
    // part, while images, archives and other files, such as run.bat, are refused.
    const struct {
        const char* name;
        bool is_dir;
        std::uint64_t size;
        R route;
    } cases[] = {
        {"x.log", false, kLimit, R::Text},
        {"x.png", false, kLimit, R::Image},
        {"x.log", false, kLimit + 1, R::Text},  // its first 20 MiB
        {"x.png", false, kLimit + 1, R::TooLarge},
        {"x.zip", false, kLimit + 1, R::TooLarge},
        {"x.zip", false, 10, R::ArchiveListing},
        {"Photo.JPG", false, 10, R::Image},
        {"report.PDF", false, 10, R::QuickLook},
        {"notes", false, 10, R::Text},
        {"a.b c", false, 10, R::Text},
        {"x.abcdefghijk", false, 10, R::Text},
        {"backup.zip", true, 4096, R::FolderSummary},
        {"huge", true, kLimit + 1, R::FolderSummary},
        {"data.parquet", false, 10, R::Text},
        {"run.bat", false, kLimit + 1, R::TooLarge},  // the entry rule's suffix list is not used for files
    };
    for (const auto& c : cases) EXPECT_EQ(route_fs_preview(c.name, c.is_dir, c.size), c.route) << c.name << " " << c.size;
}

TEST(PreviewKinds, EntryRoutes) {
    using R = PreviewRoute;
    // Entries differ from files in two ways. Parquet gets its own route, and names such as .bat go
    // to text at any size, while a suffix-less name like Makefile is refused over the limit.
    const struct {
        const char* path;
        std::uint64_t size;
        R route;
    } cases[] = {
        {"logs/x.log", kLimit, R::Text},
        {"logs/x.log", kLimit + 1, R::Text},
        {"img/x.png", kLimit + 1, R::TooLarge},
        {"nested/x.zip", kLimit + 1, R::TooLarge},
        {"nested/x.zip", 100, R::ArchiveListing},
        {"nested/x.tar.gz", 100, R::ArchiveListing},
        {"Photo.JPG", 0, R::Image},  // no recorded size counts as small
        {"docs/a.docx", 100, R::QuickLook},
        {"data/report.parquet", 100, R::Parquet},
        {"data/report.parquet", kLimit + 1, R::TooLarge},
        {"build/run.bat", 30u << 20, R::Text},
        {"build/RUN.BAT", 30u << 20, R::Text},
        {"logo.png", 30u << 20, R::TooLarge},
        {"a.b c", 100, R::Text},
        {"dir.png/notes", 100, R::Text},  // only the last part names the kind
        {"Makefile", kLimit + 1, R::TooLarge},
        {"x.makefile", kLimit + 1, R::Text},
    };
    for (const auto& c : cases) EXPECT_EQ(route_entry_preview(c.path, c.size), c.route) << c.path << " " << c.size;
}

}  // namespace
}  // namespace korvan
