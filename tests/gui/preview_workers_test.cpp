/*
 * Checks the preview workers and the text helpers they use, without any UI. preview_text_content
 * cuts text at 50,000 bytes on a UTF-8 character boundary and notes whether the source went past
 * 20 MiB. with_control_marks turns control bytes into visible marks. The workers for files,
 * archive entries and folders return either a result or an error string, and these tests pin down
 * those strings: reads limited to regular files, checksum failures, image decoding by content, and
 * a folder walk that stops when a newer preview supersedes it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "gui/preview/preview_workers.hpp"
#include "gui/preview/text_cut.hpp"
#include "gui_support/image_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::TempDir;

// The note appended after a cut at 50,000 characters.
const std::string kTruncated = "...\n\n[Truncated at 50000 chars]";

// A file of `size` bytes starting with `start`; the rest a hole of zeros.
void write_sized(const fs::path& path, const std::string& start, std::uint64_t size) {
    test::write_file(path, start);
    // Truncating past the end extends the file with zeros, so a large file costs almost no disk.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

TEST(PreviewText, CutOnACharacterBoundaryWithItsNote) {
    const std::string ascii(60'000, 'a');
    // The é takes bytes 49,999 and 50,000. Cutting at 50,000 would split it, so the cut falls back
    // to 49,999.
    const std::string straddling = std::string(49'999, 'a') + "\xC3\xA9" + std::string(100, 'b');  // é at 49,999
    const std::string replacement = "\xEF\xBF\xBD";
    std::string ff_text;
    // Each 0xFF byte becomes a 3-byte replacement character. 16,666 of them make 49,998 bytes, and
    // one more would reach 50,001, past the cut.
    for (int i = 0; i < 16'666; ++i) ff_text += replacement;  // 49,998 bytes: the last whole character
    const struct {
        const char* what;
        std::string data;
        std::uint64_t size;
        std::string content;
    } cases[] = {
        {"short text is whole", std::string(120, 'x'), 120, std::string(120, 'x')},
        {"60,000 ASCII bytes", ascii, ascii.size(), ascii.substr(0, 50'000) + kTruncated},
        {"character across the cut", straddling, straddling.size(), straddling.substr(0, 49'999) + kTruncated},
        {"30,000 bytes of 0xFF", std::string(30'000, '\xFF'), 30'000, ff_text + kTruncated},
        {"empty", "", 0, ""},
        {"source over 20 MiB", ascii, 30u << 20, ascii.substr(0, 50'000) + "...\n\n[Showing first 20MB of 30.0 MiB]"},
    };
    // The second argument is the source's full size. Only that size decides the 20 MiB note, as
    // the row with 60,000 bytes of data and a 30 MiB size shows.
    for (const auto& c : cases) EXPECT_EQ(preview_text_content(c.data, c.size), c.content) << c.what;
}

TEST(PreviewText, ControlBytesBecomeVisibleMarks) {
    const struct {
        std::string text, drawn;
    } cases[] = {
        {std::string("a\0b", 3), "a\u2400b"},
        {"\x01\x1B[0m\x1F\x7F", "\u2401\u241B[0m\u241F\u2421"},
        {"tab\tline\nCR LF\r\n", "tab\tline\nCR LF\r\n"},
        {"lone\rCR\r", "lone\u240DCR\u240D"},
        {"caf\u00E9 \uFFFD", "caf\u00E9 \uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(with_control_marks(c.text), c.drawn) << c.drawn;
        // holds_control_bytes is true exactly when marking would change the text.
        EXPECT_EQ(holds_control_bytes(c.text), c.text != c.drawn) << c.drawn;
    }
}

TEST(PreviewText, FilesAndEntries) {
    TempDir dir;
    // A sparse 30 MiB file, so the note reports 30.0 MiB while the content is the first 50,000
    // characters.
    write_sized(dir / "big.log", "first line\n" + std::string(60'000, 'z'), 30u << 20);
    auto big = fs_text_preview_worker(dir / "big.log", "name kept");
    ASSERT_TRUE(big) << big.error();
    EXPECT_TRUE(big->content.starts_with("first line\nzzz"));
    EXPECT_TRUE(big->content.ends_with("...\n\n[Showing first 20MB of 30.0 MiB]"));
    EXPECT_EQ(big->entry_index, kNoEntryIndex);
    EXPECT_EQ(big->name, "name kept");

    // 21 MiB of one repeated byte in a zip, to show that an entry past 20 MiB is cut and noted
    // like a file.
    const std::string log(21u << 20, 'q');
    test::ZipBuilder b;
    b.add({.name = "logs/run.log", .data = log, .method = 8});
    b.add({.name = "notes.txt", .data = "hello", .method = 8});
    // A wrong stored CRC makes extraction fail with a checksum error.
    b.add({.name = "bad.txt", .data = "hello", .method = 8, .crc = 1});
    test::write_file(dir / "a.zip", b.bytes());
    auto entry = text_preview_worker(dir / "a.zip", 0, "logs/run.log");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->content, std::string(50'000, 'q') + "...\n\n[Showing first 20MB of 21.0 MiB]");
    EXPECT_EQ(entry->entry_index, 0u);
    EXPECT_EQ(text_preview_worker(dir / "a.zip", 1, "notes.txt")->content, "hello");
    auto bad = text_preview_worker(dir / "a.zip", 2, "bad.txt");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Extract failed: Invalid checksum");
}

TEST(PreviewReads, OnlyRegularFilesAreOpened) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    // A pipe with no writer would hold a blocking open for ever.
    auto text = fs_text_preview_worker(dir / "pipe.txt", "pipe.txt");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "Read failed: not a regular file");
    auto image = fs_image_preview_worker(dir / "pipe.png", "pipe.png");
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "Read failed: not a regular file");
    // A folder is refused by the text worker too; folders have their own worker.
    auto folder = fs_text_preview_worker(dir.path(), "d");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Read failed: not a regular file");
    auto status = fs_text_preview_worker("/proc/self/status", "status");
    ASSERT_TRUE(status) << status.error();
    // /proc files report a size of zero, yet they are read, because only the file type is checked.
    EXPECT_TRUE(status->content.starts_with("Name:")) << "a file that records no size is still read";
    auto missing = fs_image_preview_worker(dir / "none.png", "none.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Read failed: No such file or directory");
}

TEST(PreviewImages, ContentDecidesAndEntriesCarryTheirIndex) {
    TempDir dir;
    // JPEG bytes under a .png name still decode, so the format is taken from the content.
    test::write_file(dir / "x.png", test::jpeg_bytes(40, 30));  // a JPEG under a PNG name
    auto file = fs_image_preview_worker(dir / "x.png", "/p/x.png");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->width, 40u);
    EXPECT_EQ(file->height, 30u);
    EXPECT_EQ(file->rgba.size(), 40u * 30 * 4);
    EXPECT_EQ(file->entry_index, kNoEntryIndex);
    EXPECT_EQ(file->name, "/p/x.png");

    test::write_file(dir / "x.tif", std::string("MM\0*\0\0\0\x08", 8) + std::string(100, '\0'));
    // Bytes of a format the decoder does not support give a decode error, not a read error.
    EXPECT_EQ(fs_image_preview_worker(dir / "x.tif", "x.tif").error(), "Image decode failed: unsupported image format");

    test::ZipBuilder b;
    b.add({.name = "img/a.webp", .data = test::webp_bytes(3, 2), .method = 8});
    // The bad CRC fails extraction before any decoding is tried.
    b.add({.name = "img/b.png", .data = "not a picture", .method = 8, .crc = 7});
    test::write_file(dir / "a.zip", b.bytes());
    auto entry = image_preview_worker(dir / "a.zip", 0, "img/a.webp");
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->entry_index, 0u);
    EXPECT_EQ(entry->name, "img/a.webp");
    EXPECT_EQ(entry->width, 3u);
    EXPECT_EQ(image_preview_worker(dir / "a.zip", 1, "img/b.png").error(), "Extract failed: Invalid checksum");
}

// Only direct children are counted. a, b, .hidden and the symlink make 4 files, and sub1 and sub2
// make 2 folders. The total is 10 + 20 + 30 plus the symlink's own size, which is the length of
// its target path.
TEST(PreviewFolder, CountsDirectEntriesAndLinksAsFiles) {
    TempDir dir;
    const fs::path folder = dir / "stuff";
    test::write_file(folder / "a", std::string(10, 'a'));
    test::write_file(folder / "b", std::string(20, 'b'));
    test::write_file(folder / ".hidden", std::string(30, 'c'));
    fs::create_directories(folder / "sub1" / "deep");
    test::write_file(folder / "sub1" / "deep" / "not counted", std::string(99, 'x'));
    fs::create_directory(folder / "sub2");
    fs::create_directory_symlink(folder / "sub1", folder / "link");
    const std::uint64_t link_size = (folder / "sub1").native().size();
    // Even with a trailing separator, the summary names the folder "stuff".
    auto summary = fs_dir_preview_worker(folder / "", "shown name");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->content, "Folder: stuff\n\n  Files: 4\n  Folders: 2\n  Total size: " +
                                    std::to_string(60 + link_size) + " B");
    EXPECT_EQ(summary->name, "shown name");
    EXPECT_EQ(summary->entry_index, kNoEntryIndex);

    const auto newest = std::make_shared<std::atomic<std::uint64_t>>(2);
    // The shared counter holds the newest request, 2. This walk carries ticket 1, so it is
    // superseded and stops with kSupersededPreview.
    auto superseded = fs_dir_preview_worker(folder, "stuff", PreviewTicket(newest, 1));
    ASSERT_FALSE(superseded) << "a superseded walk stops";
    EXPECT_EQ(superseded.error(), kSupersededPreview);

    auto unreadable = fs_dir_preview_worker(dir / "gone", "gone");
    ASSERT_TRUE(unreadable);
    // A folder that is missing gives an all-zero summary, not an error.
    EXPECT_EQ(unreadable->content, "Folder: gone\n\n  Files: 0\n  Folders: 0\n  Total size: 0 B");
}

}  // namespace
}  // namespace korvan
