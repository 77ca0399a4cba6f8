/*
 * Tests ZIP extraction end to end: each test builds an archive in a temporary folder with
 * ZipBuilder or an outside tool, runs the engine's extraction on it, and compares the files
 * written. Most tests go through the extract_zip helper, which returns the detected format and
 * reports the progress counter as a count of file entries. Some tests also call test_zip_archive
 * or parse_central_directory on the same archive to check that they agree with extraction. The
 * shrinking-archive and fault tests use the lower-level reader, map and guard calls directly, in
 * the order those calls need.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "lib/engine.hpp"
#include "lib/common/map_guard.hpp"
#include "lib/zip/zip_archive.hpp"
#include "lib/zip/zip_extract.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::read_file;
using test::TempDir;
using test::ZipBuilder;
using test::ZipEntrySpec;
using test::write_zip;

// Builds compressible but varied text of exactly `size` bytes. A size of 0 skips the loop and
// returns an empty string.
std::string sample_text(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += "row ";
        // The numbers vary from row to row: i=0 gives "row 0;", i=1 gives "row 40503;", i=2 gives
        // 81006 % 77777 = 3229, so "row 3229;".
        text += std::to_string(i * 40503u % 77777);
        text += ';';
    }
    // The last row usually runs past `size`, so it is cut to make the length exact.
    text.resize(size);
    return text;
}

// Every file below `root` by its relative path, with its content.
std::map<std::string, std::string> files_below(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.is_regular_file()) files[item.path().lexically_relative(root).string()] = read_file(item.path());
    }
    return files;
}

// Gives each call a fresh Progress starting at 0 and copies its final value to `count`, so callers
// can check how many entries were handled.
Result<ArchiveFormat> extract_zip(const fs::path& zip, const fs::path& dest, std::size_t* count = nullptr) {
    Progress progress{0};
    auto result = extract_archive(zip, dest, progress);
    if (count != nullptr) *count = progress.load();
    return result;
}

TEST(ZipExtract, FoldersThenFilesAndTheCount) {
    TempDir dir;
    const std::string big = sample_text(3'000'000);  // past the buffered size: the mapped path
    ZipBuilder b;
    b.add({.name = "d/"});
    b.add({.name = "d/f.txt", .data = "file", .method = 8});
    b.add({.name = "g.txt", .data = "gee"});
    b.add({.name = "big/deflate", .data = big, .method = 8});
    b.add({.name = "big/zstd", .data = big, .method = 93});
    b.add({.name = "big/bzip2", .data = big, .method = 12});
    b.add({.name = "big/stored", .data = big});
    b.add({.name = "small.bz2", .data = "bz", .method = 12});
    // The builder's default writer keeps "\" as part of a name rather than as a separator, so this
    // is one file named a\b.txt.
    b.add({.name = "a\\b.txt", .data = "backslash"});
    // Normalised to y.txt; the ".." cancels "x" and stays inside the destination, so it is not
    // refused.
    b.add({.name = "x/../y.txt", .data = "why"});
    const fs::path zip = write_zip(dir, b);
    std::size_t count = 0;
    auto format = extract_zip(zip, dir / "out", &count);
    ASSERT_TRUE(format) << format.error().describe();
    EXPECT_EQ(*format, ArchiveFormat::Zip);
    // Ten entries but nine counted: the folder entry "d/" does not add to the progress.
    EXPECT_EQ(count, 9u);
    EXPECT_TRUE(fs::is_directory(dir / "out/d"));
    EXPECT_EQ(read_file(dir / "out/d/f.txt"), "file");
    EXPECT_EQ(read_file(dir / "out/g.txt"), "gee");
    for (const char* name : {"deflate", "zstd", "bzip2", "stored"}) EXPECT_TRUE(read_file(dir / "out/big" / name) == big) << name;
    EXPECT_EQ(read_file(dir / "out/small.bz2"), "bz");
    EXPECT_EQ(read_file(dir / "out/a\\b.txt"), "backslash");
    EXPECT_EQ(read_file(dir / "out/y.txt"), "why");

    // A second run truncates and rewrites.
    test::write_file(dir / "out/g.txt", "a much longer leftover text");
    // Same archive and same destination; g.txt must come back as exactly "gee", so the file is
    // truncated and not just overwritten from the start.
    ASSERT_TRUE(extract_zip(zip, dir / "out"));
    EXPECT_EQ(read_file(dir / "out/g.txt"), "gee");
}

TEST(ZipExtract, EmptyArchiveCreatesNothing) {
    TempDir dir;
    ASSERT_TRUE(extract_zip(write_zip(dir, ZipBuilder{}), dir / "out"));
    // With no entries, even the destination folder is not made.
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(ZipExtract, SameNameLastEntryWins) {
    TempDir dir;
    ZipBuilder b;
    for (int i = 0; i < 50; ++i) b.add({.name = "dup.txt", .data = std::to_string(i) + " version", .method = 8});
    // After "./" is dropped this is the same stored name as the fifty before it, so it replaces
    // them instead of taking a free name.
    b.add({.name = "./dup.txt", .data = "the last one"});
    std::size_t count = 0;
    ASSERT_TRUE(extract_zip(write_zip(dir, b), dir / "out", &count));
    EXPECT_EQ(read_file(dir / "out/dup.txt"), "the last one");
    EXPECT_EQ(count, 51u);  // every copy is handled, though one is written
}

// Entries stored under different names that would land on one path are all
// written, the later ones under free names; the same stored name again
// still replaces its earlier copy, and a second run writes the same files.
TEST(ZipExtract, EntriesOfDifferentNamesOnOnePathAreAllKept) {
    TempDir dir;
    // The nfc and nfd names differ as bytes, and the expected map puts the nfd copies beside the
    // nfc file under a numbered name.
    const std::string nfc = "caf\xC3\xA9.txt";
    const std::string nfd = "cafe\xCC\x81.txt";
    ZipBuilder b;
    b.add({.name = nfc, .data = "nfc first"});
    b.add({.name = nfd, .data = "nfd first"});
    b.add({.name = "caf\xC3\xA9 (2).txt", .data = "stored as (2)"});
    b.add({.name = nfd, .data = "nfd last"});
    b.add({.name = "\xED\x95\x9C\xEA\xB8\x80.txt", .data = "utf-8"});
    // The expected map shows this entry written as the "(2)" copy of the one above, so both names
    // resolve to one path.
    b.add({.name = "\xC7\xD1\xB1\xDB.txt", .data = "euc-kr"});
    // The two entries labelled cp437 are expected under different UTF-8 names below, so their raw
    // bytes are converted rather than written as stored.
    b.add({.name = "\x81.txt", .data = "cp437 u"});
    b.add({.name = "\x84.txt", .data = "cp437 a"});
    b.add({.name = "./" + nfc, .data = "nfc last"});
    const fs::path zip = write_zip(dir, b);
    for (int run = 0; run < 2; ++run) {
        std::size_t count = 0;
        auto extracted = extract_zip(zip, dir / "out", &count);
        ASSERT_TRUE(extracted) << extracted.error().describe();
        // Nine entries yield seven files: the second nfd copy replaces the first, and "./" plus
        // nfc replaces the first nfc. The nfd file ends at "(3)" because "(2)" belongs to the
        // entry stored under that name.
        EXPECT_EQ(count, 9u);
        EXPECT_EQ(files_below(dir / "out"),
                  (std::map<std::string, std::string>{{"caf\xC3\xA9.txt", "nfc last"},
                                      {"caf\xC3\xA9 (2).txt", "stored as (2)"},
                                      {"caf\xC3\xA9 (3).txt", "nfd last"},
                                      {"\xED\x95\x9C\xEA\xB8\x80.txt", "utf-8"},
                                      {"\xED\x95\x9C\xEA\xB8\x80 (2).txt", "euc-kr"},
                                      {"\xC3\xBC.txt", "cp437 u"},
                                      {"\xC3\xA4.txt", "cp437 a"}}))
            << "run " << run;
    }
}

// Past the folders kept open, a file's folder is entered again from its path;
// names that normalise to another path are written there, the last one winning.
TEST(ZipExtract, FilesOfManyFoldersReachTheirNormalisedPaths) {
    TempDir dir;
    ZipBuilder b;
    // Three hundred folders with three file entries each, all of them files, which gives the count
    // of 900 below.
    for (int i = 0; i < 300; ++i) {
        const std::string folder = "d" + std::to_string(i);
        b.add({.name = folder + "/plain", .data = folder, .method = 8});
        // Normalises to the same path as the entry on the next line, so only the "last" text
        // should remain at dN/odd/x.
        b.add({.name = "./" + folder + "//odd/./x", .data = "first " + folder});
        b.add({.name = folder + "/odd/x", .data = "last " + folder});
    }
    std::size_t count = 0;
    ASSERT_TRUE(extract_zip(write_zip(dir, b), dir / "out", &count));
    EXPECT_EQ(count, 900u);
    for (const int i : {0, 255, 299}) {
        const std::string folder = "d" + std::to_string(i);
        EXPECT_EQ(read_file(dir / "out" / folder / "plain"), folder);
        EXPECT_EQ(read_file(dir / "out" / folder / "odd/x"), "last " + folder);
    }
}

TEST(ZipExtract, FoldersMarkedOnlyByTheirAttributes) {
    TempDir dir;
    ZipBuilder b;
    // The name has no trailing slash; only the 0x10 directory bit in the MS-DOS attributes marks
    // it as a folder.
    b.add({.name = "top", .version_made_by = 0x0014, .external_attributes = 0x10});
    b.add({.name = "top/inner.txt", .data = "inner"});
    // A Unix mode in the high 16 bits of the external attributes, here a directory with
    // permissions 0755, marks this entry as a folder.
    b.add({.name = "top/sub", .external_attributes = 040755u << 16});
    b.add({.name = "top/sub/deep.txt", .data = "deep", .method = 8});
    // A folder with nothing below it must still be created, because its attributes alone say it is
    // a folder.
    b.add({.name = "empty", .version_made_by = 0x0A3F, .external_attributes = 0x10});
    const fs::path zip = write_zip(dir, b);
    std::size_t count = 0;
    auto extracted = extract_zip(zip, dir / "out", &count);
    ASSERT_TRUE(extracted) << extracted.error().describe();
    // Only the two files count; the three folders marked by attributes are not counted as files,
    // as with folders named with "/".
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(read_file(dir / "out/top/inner.txt"), "inner");
    EXPECT_EQ(read_file(dir / "out/top/sub/deep.txt"), "deep");
    EXPECT_TRUE(fs::is_directory(dir / "out/empty"));
    Progress progress{0};
    auto tested = test_zip_archive(zip, progress);
    ASSERT_TRUE(tested) << tested.error().describe();
    // test_zip_archive agrees with extraction: the folders are not tested as files, so neither is
    // reported as failed.
    EXPECT_EQ(tested->tested, 2u);
    EXPECT_EQ(tested->failed, 0u);
}

TEST(ZipExtract, UnicodePathNamesTheOutputAndIsCheckedLikeAnyName) {
    TempDir dir;
    // The stored name is not valid UTF-8; the Unicode Path field supplies the name of the file
    // written.
    const std::string raw = "caf\xE9.txt";
    ZipBuilder named;
    named.add({.name = raw, .data = "coffee", .central_extra = test::unicode_path_extra(raw, "caf\xC3\xA9.txt")});
    ASSERT_TRUE(extract_zip(write_zip(dir, named), dir / "out"));
    EXPECT_EQ(read_file(dir / "out/caf\xC3\xA9.txt"), "coffee");

    ZipBuilder escaping;
    // The stored name is harmless, but the field's name is the one used, so it must pass the same
    // escape check.
    escaping.add({.name = "plain.txt", .data = "x", .central_extra = test::unicode_path_extra("plain.txt", "../evil.txt")});
    auto refused = extract_zip(write_zip(dir, escaping), dir / "out2");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "경로 탈출 시도 감지: ../evil.txt");
    // dir/out2/../evil.txt would be dir/evil.txt; the refusal must come before any bytes are
    // written there.
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
}

TEST(ZipExtract, UnicodePathBackslashesStandForTheStoredSlashes) {
    TempDir dir;
    ZipBuilder b;
    // As WinZip writes them: CP437 names with "/", the field with "\".
    b.add({.name = "\x84/", .central_extra = test::unicode_path_extra("\x84/", "\xC3\xA4\\")});
    b.add({.name = "\x84/\x81.txt", .data = "u", .central_extra = test::unicode_path_extra("\x84/\x81.txt", "\xC3\xA4\\\xC3\xBC.txt")});
    // A stored name holding "\" keeps it, and so does its field.
    b.add({.name = "o\\\x94.txt", .data = "o", .central_extra = test::unicode_path_extra("o\\\x94.txt", "o\\\xC3\xB6.txt")});
    const fs::path zip = write_zip(dir, b);
    auto entries = parse_central_directory(zip);
    ASSERT_TRUE(entries) << entries.error().describe();
    // The listing already shows the field's name, with its "\" turned back into the "/" of the
    // stored name.
    EXPECT_EQ(entries->entries[1].name, "\xC3\xA4/\xC3\xBC.txt");
    ASSERT_TRUE(extract_zip(zip, dir / "out"));
    EXPECT_EQ(read_file(dir / "out/\xC3\xA4/\xC3\xBC.txt"), "u");
    EXPECT_EQ(read_file(dir / "out/o\\\xC3\xB6.txt"), "o");
    // Only "ä" (the folder) and the "o\…" file sit at the top, so the third entry's "\" did not
    // make a folder "o".
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2);
}

// One refused archive: a label for failure output, the single entry to build, and the exact error
// message expected.
struct BadCase {
    const char* what;
    ZipEntrySpec spec;
    std::string message;
};

TEST(ZipExtract, DamagedOrRefusedEntriesFail) {
    const std::string text = sample_text(10'000);
    const std::string big = sample_text(2'000'000);
    const std::string deflated = test::raw_deflate(text);
    // The encrypted rows expect messages that differ by method: stored and bzip2 report a needed
    // password, while deflate and zstd report their decoders' own errors on the stored bytes.
    const BadCase cases[] = {
        {"stored bytes altered", {.name = "a", .data = text, .crc = test::crc32_of(text) ^ 4}, "Invalid checksum"},
        {"deflate crc", {.name = "a", .data = text, .method = 8, .crc = 7}, "Invalid checksum"},
        {"big deflate crc", {.name = "a", .data = big, .method = 8, .crc = 7}, "Invalid checksum"},
        {"zstd crc", {.name = "a", .data = text, .method = 93, .crc = 7}, "Invalid checksum"},
        {"bzip2 crc", {.name = "a", .data = text, .method = 12, .crc = 7}, "Invalid checksum"},
        {"deflate cut short", {.name = "a", .data = text, .method = 8, .stored_bytes = deflated.substr(0, 100)},
         "inflate 실패"},
        {"deflate claiming 4 GiB", {.name = "a", .data = text, .method = 8, .size = 0xFFFFFFF0}, "inflate 실패"},
        {"deflate longer than recorded", {.name = "a", .data = text, .method = 8, .size = 5000}, "inflate 실패"},
        {"zstd cut short", {.name = "a", .data = text, .method = 93,
                            .stored_bytes = test::zstd_compress(text).substr(0, 20)}, "incomplete frame"},
        {"encrypted deflate", {.name = "a", .data = text, .method = 8, .flags = 1}, "inflate 실패"},
        {"encrypted stored", {.name = "a", .data = text, .flags = 1},
         "unsupported Zip archive: Password required to decrypt file"},
        {"encrypted zstd", {.name = "a", .data = text, .method = 93, .flags = 1}, "Unknown frame descriptor"},
        {"encrypted bzip2", {.name = "a", .data = text, .method = 12, .flags = 1},
         "unsupported Zip archive: Password required to decrypt file"},
        {"stored sizes differ", {.name = "a", .data = text, .size = 9000}, "invalid Zip archive: stored entry sizes differ"},
        {"LZMA", {.name = "a", .data = text, .method = 14},
         "unsupported Zip archive: Compression method not supported: LZMA (method 14) in a"},
        {"unknown method", {.name = "d/b", .data = text, .method = 77},
         "unsupported Zip archive: Compression method not supported: method 77 in d/b"},
        {"absolute name", {.name = "/etc/x", .data = "x"}, "경로 탈출 시도 감지: /etc/x"},
        {"dot-dot name", {.name = "a/../../x", .data = "x"}, "경로 탈출 시도 감지: a/../../x"},
        {"nul in name", {.name = std::string("a\0b", 3), .data = "x"}, "잘못된 엔트리 이름: a?b"},
    };
    // Each case gets its own folder, so a file left by one case cannot affect the next.
    for (const auto& c : cases) {
        TempDir dir;
        ZipBuilder b;
        b.add(c.spec);
        auto result = extract_zip(write_zip(dir, b), dir / "out");
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().message(), c.message) << c.what << ": " << result.error().describe();
        // dir/x is where "a/../../x" would land from dir/out, so its absence shows the escape was
        // stopped before writing.
        EXPECT_FALSE(fs::exists(dir / "x")) << c.what;
    }
}

// Archives as other tools write them: the error says what is not read.
TEST(ZipExtract, EntriesItDoesNotReadAreNamedInTheError) {
    // Both archives come from outside tools, so the test is skipped where either is not installed.
    if (!test::have_tool("7zz") || !test::have_tool("zip")) GTEST_SKIP() << "7zz or zip missing";
    TempDir dir;
    test::write_file(dir / "src/notes.txt", sample_text(100'000));
    test::write_file(dir / "src/tiny", "ab");
    const struct {
        std::vector<std::string> argv;
        std::string message;
    } cases[] = {
        {{"7zz", "a", "-bd", "-tzip", "-mm=Deflate64", "d64.zip", "notes.txt"},
         "unsupported Zip archive: Compression method not supported: Deflate64 (method 9) in notes.txt"},
        {{"zip", "-q", "-P", "pw", "enc.zip", "tiny"}, "unsupported Zip archive: Password required to decrypt file"},
    };
    for (const auto& c : cases) {
        const auto made = test::run(c.argv, dir / "src");
        ASSERT_EQ(made.status, 0) << made.output;
        // The archive name is always the second-last argument: for the zip row, argv has six items
        // and index 4 is "enc.zip".
        auto result = extract_zip(dir / "src" / c.argv[c.argv.size() - 2], dir / "out");
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
    }
}

// An entry recorded as empty is decoded like any other: stored bytes beyond
// an empty stream, or a CRC-32 no empty data has, fail it as test does.
TEST(ZipExtract, EmptyEntriesAreCheckedLikeAnyOther) {
    const struct {
        const char* what;
        ZipEntrySpec spec;
        std::string message;  // empty: extracted as an empty file
    } cases[] = {
        {"stored", {.name = "e"}, ""},
        {"deflated empty stream", {.name = "e", .method = 8}, ""},
        {"zstd empty frame", {.name = "e", .method = 93}, ""},
        {"bzip2 empty stream", {.name = "e", .method = 12}, ""},
        {"encrypted, its header only", {.name = "e", .flags = 1, .stored_bytes = std::string(12, 'k')}, ""},
        {"stored with a CRC-32", {.name = "e", .crc = 0x1234}, "Invalid checksum"},
        {"stored bytes under size 0", {.name = "e", .stored_bytes = std::string("abc")},
         "invalid Zip archive: stored entry sizes differ"},
        {"deflated data under size 0", {.name = "e", .method = 8, .crc = 0, .stored_bytes = test::raw_deflate("hello")},
         "inflate 실패"},
        {"garbage under size 0", {.name = "e", .method = 8, .crc = 99, .stored_bytes = std::string("garbage")},
         "inflate 실패"},
        {"zstd data under size 0", {.name = "e", .method = 93, .crc = 0, .stored_bytes = test::zstd_compress("hello")},
         "invalid Zip archive: entry data is longer than its recorded size"},
        {"encrypted with a CRC-32", {.name = "e", .flags = 1, .crc = 7, .stored_bytes = std::string(12, 'k')},
         "unsupported Zip archive: Password required to decrypt file"},
    };
    // An empty message means the entry must be written as a zero-length file and counted once; any
    // other message is the exact error expected.
    for (const auto& c : cases) {
        TempDir dir;
        ZipBuilder b;
        b.add(c.spec);
        const fs::path zip = write_zip(dir, b);
        std::size_t count = 0;
        auto result = extract_zip(zip, dir / "out", &count);
        Progress progress{0};
        auto tested = test_zip_archive(zip, progress);
        if (c.message.empty()) {
            ASSERT_TRUE(result) << c.what << ": " << result.error().describe();
            EXPECT_EQ(count, 1u) << c.what;
            EXPECT_EQ(fs::file_size(dir / "out/e"), 0u) << c.what;
            continue;
        }
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().message(), c.message) << c.what << ": " << result.error().describe();
        EXPECT_FALSE(fs::exists(dir / "out/e")) << c.what;
        // test_zip_archive may fail as a whole or report this one entry as failed; either is
        // accepted, but it must not pass the entry.
        EXPECT_TRUE(!tested || tested->failed == 1) << c.what;
    }
}

// MS-DOS, NTFS and VFAT writers put "\" between the parts of a name; for
// them it is a separator, in the stored name and in a Unicode Path field.
TEST(ZipExtract, BackslashesOfWindowsWritersSeparateFolders) {
    TempDir dir;
    ZipBuilder b;
    // These entries set a non-zero host byte, the high byte of "version made by", which makes
    // their "\" a separator; the entry left at the builder's default keeps its "\".
    b.add({.name = "fat\\b.txt", .data = "fat", .version_made_by = 0x0014});
    b.add({.name = "ntfs\\b.txt", .data = "ntfs", .version_made_by = 0x0B14});
    b.add({.name = "vfat\\sub\\", .version_made_by = 0x0E14});
    b.add({.name = "nt\\c.txt", .data = "nt", .version_made_by = 0x0A14});
    b.add({.name = "unix\\b.txt", .data = "unix"});
    const std::string raw = "\x84\\\x81.txt";
    b.add({.name = raw, .data = "field", .central_extra = test::unicode_path_extra(raw, "\xC3\xA4\\\xC3\xBC.txt"),
           .version_made_by = 0x0014});
    const fs::path zip = write_zip(dir, b);
    auto listed = parse_central_directory(zip);
    ASSERT_TRUE(listed) << listed.error().describe();
    // The listing shows names with "\" already turned into "/", so every later check sees the
    // folder form.
    EXPECT_EQ(listed->entries[0].name, "fat/b.txt");
    EXPECT_EQ(listed->entries[2].name, "vfat/sub/");
    ASSERT_TRUE(extract_zip(zip, dir / "out"));
    EXPECT_EQ(read_file(dir / "out/fat/b.txt"), "fat");
    EXPECT_EQ(read_file(dir / "out/ntfs/b.txt"), "ntfs");
    EXPECT_TRUE(fs::is_directory(dir / "out/vfat/sub"));
    EXPECT_EQ(read_file(dir / "out/nt/c.txt"), "nt");
    EXPECT_EQ(read_file(dir / "out/unix\\b.txt"), "unix");
    EXPECT_EQ(read_file(dir / "out/\xC3\xA4/\xC3\xBC.txt"), "field");

    ZipBuilder escaping;
    // "..\" becomes "../" for this writer and is then refused like any ".." escape, with the
    // converted name in the message.
    escaping.add({.name = "..\\evil.txt", .data = "x", .version_made_by = 0x0014});
    auto refused = extract_zip(write_zip(dir, escaping, "e.zip"), dir / "out2");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "경로 탈출 시도 감지: ../evil.txt");
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
}

// A file entry whose path a folder entry holds cannot be written; the error
// names the entry beneath the system's text.
TEST(ZipExtract, FileOverAFolderNamesTheEntry) {
    TempDir dir;
    ZipBuilder b;
    b.add({.name = "d/"});
    b.add({.name = "d/x", .data = "in"});
    // A file entry named "d" comes after "d/" has been made a folder, so writing it fails.
    b.add({.name = "d", .data = "file"});
    auto result = extract_zip(write_zip(dir, b), dir / "out");
    ASSERT_FALSE(result);
    // describe() puts the system's error text first and then the entry's name.
    EXPECT_EQ(result.error().describe(), "Is a directory: d");
    // Entries run side by side and the failure stops those not yet begun:
    // the folder's file is there whole or not at all.
    if (fs::exists(dir / "out/d/x")) {
        EXPECT_EQ(read_file(dir / "out/d/x"), "in");
    }
}

TEST(ZipExtract, NeverWritesThroughLinksOutOfTheDestination) {
    TempDir dir;
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "out/inner");
    // "away" leads out of the destination; "near" is a link to a folder inside it.
    fs::create_symlink(dir / "outside", dir / "out/away");
    fs::create_symlink(dir / "out/inner", dir / "out/near");
    // A link whose target does not exist yet; following it would create outside/target.
    fs::create_symlink(dir / "outside/target", dir / "out/file-link");

    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"away/x.txt", false}, {"away/sub/", false}, {"file-link", true}, {"near/x.txt", true}};
    // Each case extracts into the same "out" folder with its links, so the files written by
    // earlier cases are kept.
    for (const auto& c : cases) {
        ZipBuilder b;
        b.add({.name = c.name, .data = "data"});
        auto result = extract_zip(write_zip(dir, b), dir / "out");
        EXPECT_EQ(bool(result), c.ok) << c.name;
    }
    // The failing cases and the replaced file link both leave the outside folder untouched.
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    // A link that stays inside the destination is followed: near/x.txt is written into inner.
    EXPECT_EQ(read_file(dir / "out/inner/x.txt"), "data");
    // A link in the file's own place is replaced, not followed.
    EXPECT_EQ(read_file(dir / "out/file-link"), "data");
    EXPECT_FALSE(fs::is_symlink(dir / "out/file-link"));
}

TEST(ZipExtract, ArchiveThatShrinksWhileMappedIsAnError) {
    TempDir dir;
    ZipBuilder b;
    const std::string big = sample_text(4'000'000);
    b.add({.name = "stored", .data = big});
    b.add({.name = "deflate", .data = big, .method = 8});
    const fs::path zip = write_zip(dir, b);
    // The steps extraction normally takes are done by hand, so the archive can be cut after the
    // map and job list exist but before any data is read.
    auto map = ReadMap::open(zip);
    ASSERT_TRUE(map);
    auto directory = zip::read_central_directory(map->bytes());
    ASSERT_TRUE(directory);
    auto entries = zip::entries_of(map->bytes(), *directory);
    ASSERT_TRUE(entries);
    fs::create_directories(dir / "out");
    // Destination::open is given a folder that already exists, made just above.
    auto dest = Destination::open(dir / "out");
    ASSERT_TRUE(dest);
    std::vector<zip::ExtractJob> jobs;
    for (std::size_t i = 0; i < 2; ++i) {
        // Each job points at the entry, its central directory record and the name it is written
        // under; both entries are four million bytes long, far beyond the 4096 bytes left after
        // the cut.
        jobs.push_back({&entries->entries[i], &directory->records[i], entries->entries[i].name});
    }
    // The descriptor is opened before the cut so that the second extraction can read through it
    // instead of the map.
    const UniqueFd fd(::open(zip.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    // Cut the file under the map: reading the data faults, and so does reading the directory.
    ASSERT_EQ(::truncate(zip.c_str(), 4096), 0);
    Progress progress{0};
    // The source holds only the map, so the data is read from mapped pages beyond the new end of
    // the file.
    auto data = zip::extract_parallel(jobs, *dest, {map->bytes()}, progress);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().message(), "i/o error: the file changed while it was read");
    // Read through the descriptor, the deflated entry's bytes end short instead.
    auto read = zip::extract_parallel({jobs[1]}, *dest, {map->bytes(), fd.get()}, progress);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "i/o error: the file changed while it was read");
    // extract_mapped reads the directory from the map itself, at the end of the old file, so the
    // fault comes up as the root cause under the outer error.
    auto listing = zip::extract_mapped(map->bytes(), (dir / "out").native(), progress);
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().root_cause(), "i/o error: the file changed while it was read");
}

TEST(ZipExtract, FaultOutsideAGuardStillEndsTheProcess) {
    // The threadsafe style runs the child as a new run of the test binary, which is why the folder
    // is removed before the death check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ReadMap map;
    {
        // The folder goes before the death: the death test's child runs this
        // body again and never returns to remove what it made. The map outlives
        // its file's name.
        TempDir dir;
        test::write_file(dir / "f", std::string(3 * 4096, 'x'));
        auto opened = ReadMap::open(dir / "f");
        ASSERT_TRUE(opened);
        map = std::move(*opened);
        // The map keeps all three pages while the file underneath becomes empty, so each page now
        // lies past the end of the file.
        ASSERT_EQ(::truncate((dir / "f").c_str(), 0), 0);
    }
    const std::uint8_t* page = map.data() + 8192;
    // The volatile read cannot be dropped by the compiler; inside guarded the fault is caught and
    // reported as false.
    EXPECT_TRUE(guarded([&] { (void)*static_cast<const volatile std::uint8_t*>(page); }) == false);
    // The same kind of read with no guard around it must still kill the process.
    EXPECT_DEATH((void)*static_cast<const volatile std::uint8_t*>(map.data() + 4096), "");
}

TEST(ZipExtract, AgreesWithUnzipOnAToolMadeArchive) {
    if (!test::have_tool("zip")) GTEST_SKIP();
    TempDir dir;
    // Seven folders (i % 7) of files sized i * 97, from 0 bytes for i = 0 up to 19,303 bytes for i
    // = 199.
    for (int i = 0; i < 200; ++i) test::write_file(dir / "in" / std::to_string(i % 7) / std::to_string(i), sample_text(i * 97));
    test::write_file(dir / "in/big.txt", sample_text(5'000'000));
    ASSERT_EQ(test::run({"zip", "-qr", "t.zip", "in"}, dir.path()).status, 0);
    std::size_t count = 0;
    ASSERT_TRUE(extract_zip(dir / "t.zip", dir / "out", &count));
    // 200 small files plus big.txt; the folder entries that zip -r adds are not counted.
    EXPECT_EQ(count, 201u);
    // diff -r exits with 0 only if every file and folder under "in" matches the extracted copy.
    EXPECT_EQ(test::run({"diff", "-r", "in", "out/in"}, dir.path()).status, 0);
}

}  // namespace
}  // namespace korvan
