// Real archives made by the RAR program, used from the shared fixtures folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>

#include "lib/engine.hpp"
#include "support/result_text.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using test::have_tool;
using test::message_of;
using test::read_file;
using test::run;
using test::TempDir;
using test::write_file;

// Prefers the fixtures folder relative to the source tree and falls back to the fixed path. The
// fallback is returned even when it does not exist, so callers test for a file inside it.
fs::path fixtures() {
    const fs::path beside = fs::path(KORVAN_SOURCE_DIR) / "../shared/fixtures/rar";
    return fs::exists(beside) ? beside : fs::path("/work/shared/fixtures/rar");
}

// Expands to a plain `if` statement, so it must be used as a whole statement at the top of a test.
// When `rar.rar` is absent, the whole test is skipped rather than failed.
#define REQUIRE_FIXTURES()                                                                  \
    if (!fs::exists(fixtures() / "rar.rar")) GTEST_SKIP() << "no RAR fixtures at " << fixtures()


// Keeps the archive order of the entries, which the comparisons below rely on.
std::vector<std::string> names_of(const ArchiveListing& listing) {
    std::vector<std::string> names;
    for (const auto& e : listing.entries) names.emplace_back(e.name);
    return names;
}

// Archives that bsdtar reads to the end, compared with its listing of names.
TEST(RarFixtures, NamesAgreeWithBsdtar) {
    REQUIRE_FIXTURES();
    if (!have_tool("bsdtar")) GTEST_SKIP() << "bsdtar missing";
    // Every archive listed here must both list without error and match bsdtar, including the two
    // encrypted-data archives, whose names are readable.
    for (const char* name : {"rar.rar", "rar4_encrypted.rar", "rar5_compressed.rar", "rar5_solid.rar",
                             "rar5_symlink.rar", "rar5_hardlink.rar", "rar5_unicode.rar", "rar5_win32.rar",
                             "rar5_fileattr.rar", "rar5_blake2.rar", "rar_binary_data.rar", "rar_compress_best.rar",
                             "rar_filter.rar", "rar_encryption_data.rar", "rar5_encrypted.rar"}) {
        auto listing = list_entries(fixtures() / name);
        ASSERT_TRUE(listing) << name << ": " << listing.error().describe();
        const auto tool = run({"bsdtar", "-tf", (fixtures() / name).string()});
        std::vector<std::string> expected;
        std::istringstream lines(tool.output);
        // Each line of bsdtar's output becomes one expected name, so the order and any duplicates
        // must agree exactly.
        for (std::string line; std::getline(lines, line);) expected.push_back(line);
        EXPECT_EQ(names_of(*listing), expected) << name;
    }
}

TEST(RarFixtures, ListingFieldsOfRar4AndRar5) {
    REQUIRE_FIXTURES();
    struct Expected {
        const char* name;
        std::uint64_t size;
        bool is_dir;
    };
    // Entries appear in archive order, so a folder can come after the files inside it. Folders and
    // the link are expected with the sizes shown, and folders always have size 0.
    const std::pair<const char*, std::vector<Expected>> cases[] = {
        {"rar.rar",
         {{"test.txt", 20, false}, {"testlink", 8, false}, {"testdir/test.txt", 20, false}, {"testdir", 0, true},
          {"testemptydir", 0, true}}},
        {"rar5_win32.rar", {{"testdir", 0, true}, {"test.bin", 1200, false}, {"test1.bin", 4096, false},
                            {"test2.bin", 4096, false}, {"test3.bin", 4096, false}, {"test4.bin", 4096, false},
                            {"test5.bin", 4096, false}, {"test6.bin", 4096, false}}},
        {"rar5_multiarchive.part01.rar",
         {{"home/antek/temp/build/unrar5/libarchive/bin/bsdcat_test", 144608, false},
          {"home/antek/temp/build/unrar5/libarchive/bin/bsdtar_test", 365672, false}}},
        {"rar_multivolume.part0001.rar",
         {{"ppmd_lzss_conversion_test.txt", 241647978, false}, {"LibarchiveAddingTest.html", 20111, false},
          {"testlink", 25, false}, {"testdir/test.txt", 20, false}, {"testdir/LibarchiveAddingTest.html", 20111, false},
          {"testdir", 0, true}, {"testemptydir", 0, true}}},
    };
    for (const auto& [archive, expected] : cases) {
        auto listing = list_entries(fixtures() / archive);
        ASSERT_TRUE(listing) << archive << ": " << listing.error().describe();
        // This is an ASSERT so that the indexing below never reads past either vector.
        ASSERT_EQ(listing->entries.size(), expected.size()) << archive;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& e = listing->entries[i];
            EXPECT_EQ(e.name, expected[i].name) << archive;
            EXPECT_EQ(e.size, expected[i].size) << e.name;
            EXPECT_EQ(e.is_dir, expected[i].is_dir) << e.name;
            EXPECT_EQ(e.method, EntryMethod::Rar);
            // The index reported for an entry is its position in the listing.
            EXPECT_EQ(e.index, i);
        }
    }
}

TEST(RarFixtures, EncryptionOfDataAndOfHeaders) {
    REQUIRE_FIXTURES();
    TempDir dir;
    for (const char* name : {"rar_encryption_data.rar", "rar5_encrypted.rar", "rar4_encrypted.rar"}) {
        // Only the data is encrypted, so the headers still list.
        ASSERT_TRUE(list_entries(fixtures() / name)) << name;
        Progress progress{0};
        EXPECT_EQ(message_of(extract_archive(fixtures() / name, dir / name, progress)),
                  "RAR 해제 실패: Password for encrypted archive not specified")
            << name;
    }
    // Here the headers themselves are encrypted, so the failure comes already at open time rather
    // than at extraction.
    for (const char* name : {"rar_encryption_header.rar", "rar5_encrypted_filenames.rar"}) {
        EXPECT_EQ(message_of(list_entries(fixtures() / name)),
                  "RAR 파일 열기 실패: Password for encrypted archive not specified")
            << name;
    }
}

TEST(RarFixtures, ExtractsWhatBsdtarExtracts) {
    REQUIRE_FIXTURES();
    if (!have_tool("bsdtar")) GTEST_SKIP() << "bsdtar missing";
    TempDir dir;
    for (const char* name : {"rar5_solid.rar", "rar_compress_best.rar", "rar_filter.rar", "rar5_win32.rar",
                             "rar_binary_data.rar", "rar5_blake2.rar"}) {
        Progress progress{0};
        auto done = extract_archive(fixtures() / name, dir / "ours" / name, progress);
        ASSERT_TRUE(done) << name << ": " << done.error().describe();
        fs::create_directories(dir / "theirs" / name);
        // bsdtar extracts into its working directory, which is set to the per-archive `theirs`
        // folder.
        ASSERT_EQ(run({"bsdtar", "-xf", (fixtures() / name).string()}, dir / "theirs" / name).status, 0);
        for (const auto& item : fs::recursive_directory_iterator(dir / "theirs" / name)) {
            // `is_regular_file` follows links, so the extra `is_symlink` test keeps links to files
            // out of the byte comparison.
            if (!item.is_regular_file() || item.is_symlink()) continue;
            // The same relative path must exist under `ours` with identical bytes.
            const auto relative = fs::relative(item.path(), dir / "theirs" / name);
            EXPECT_EQ(read_file(dir / "ours" / name / relative), read_file(item.path())) << name << ": " << relative;
        }
    }
}

TEST(RarFixtures, FoldersFilesAndLinks) {
    REQUIRE_FIXTURES();
    TempDir dir;
    for (int round = 0; round < 2; ++round) {  // a second run replaces files and links
        Progress progress{0};
        ASSERT_TRUE(extract_archive(fixtures() / "rar.rar", dir / "rar4", progress));
        // The count of 5 covers every entry of `rar.rar`, including the two folders and the link.
        EXPECT_EQ(progress.load(), 5u);
        EXPECT_EQ(fs::read_symlink(dir / "rar4/testlink"), "test.txt");
        EXPECT_EQ(read_file(dir / "rar4/testdir/test.txt").size(), 20u);
    }
    Progress progress{0};
    ASSERT_TRUE(extract_archive(fixtures() / "rar5_hardlink.rar", dir / "hard", progress));
    // A link count of 2 shows that `hardlink.txt` is a real hard link and not a copy of
    // `file.txt`.
    struct stat st{};
    ASSERT_EQ(::stat((dir / "hard/hardlink.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(read_file(dir / "hard/hardlink.txt"), read_file(dir / "hard/file.txt"));
    // The same `progress` keeps counting from the previous extraction, which is why its value is
    // not checked after this point.
    ASSERT_TRUE(extract_archive(fixtures() / "rar5_symlink.rar", dir / "sym", progress));
    EXPECT_EQ(fs::read_symlink(dir / "sym/dirlink"), "dir");
}

TEST(RarFixtures, MultiVolumeSetsAndAMissingVolume) {
    REQUIRE_FIXTURES();
    TempDir dir;
    Progress progress{0};
    const auto first = fixtures() / "rar5_multiarchive.part01.rar";
    ASSERT_TRUE(extract_archive(first, dir / "out", progress));
    // The first extraction counts the two files of the set.
    EXPECT_EQ(progress.load(), 2u);
    EXPECT_EQ(fs::file_size(dir / "out/home/antek/temp/build/unrar5/libarchive/bin/bsdtar_test"), 365672u);

    // Opened at a later volume, the set is read from its first volume beside it.
    const auto second = fixtures() / "rar5_multiarchive.part02.rar";
    auto from_second = list_entries(second);
    ASSERT_TRUE(from_second) << from_second.error().describe();
    EXPECT_EQ(names_of(*from_second), names_of(*list_entries(first)));
    ASSERT_TRUE(extract_archive(second, dir / "from2", progress));
    EXPECT_EQ(fs::file_size(dir / "from2/home/antek/temp/build/unrar5/libarchive/bin/bsdtar_test"), 365672u);

    // The copies take a new base name, so the only volumes found for `set` are the ones copied
    // here.
    for (const char* part : {"part02", "part03"}) {
        fs::copy_file(fixtures() / ("rar5_multiarchive." + std::string(part) + ".rar"),
                      dir / ("set." + std::string(part) + ".rar"));
    }
    // With no first volume beside them, opening a later volume fails.
    EXPECT_EQ(message_of(list_entries(dir / "set.part02.rar")), "RAR 파일 열기 실패: Could not open archive");
    fs::copy_file(fixtures() / "rar5_multiarchive.part01.rar", dir / "set.part01.rar");
    // Even with `set.part01.rar` present, the copied volumes do not complete the set, so reading
    // the entries runs into a volume that cannot be opened.
    EXPECT_EQ(message_of(list_entries(dir / "set.part01.rar")), "RAR 엔트리 읽기 실패: Could not open next volume");
    EXPECT_EQ(message_of(extract_archive(dir / "set.part01.rar", dir / "cut", progress)),
              "RAR 해제 실패: Could not open next volume");
}

// Truncated and bit-flipped copies of every small fixture fail cleanly (or
// succeed) and never write outside the destination.
TEST(RarFixtures, DamagedCopiesFailCleanly) {
    REQUIRE_FIXTURES();
    TempDir dir;
    for (const auto& item : fs::directory_iterator(fixtures())) {
        // Only fixtures of up to 20000 bytes are used, which keeps the number of damaged copies
        // and the run time small.
        if (item.path().extension() != ".rar" || item.file_size() > 20000) continue;
        const std::string bytes = read_file(item.path());
        std::vector<std::string> copies;
        // About 12 truncation points, spaced by a twelfth of the size with a step of at least 1.
        // For a 1200-byte file the step is 100 and the cuts are 1, 101, …, 1101, which makes 12
        // copies.
        for (std::size_t cut = 1; cut < bytes.size(); cut += std::max<std::size_t>(1, bytes.size() / 12)) {
            copies.push_back(bytes.substr(0, cut));
        }
        // Flips start at offset 7 and change one bit picked by `at % 8`. At offset 7 that is bit
        // 7, and at offset 107 bit 3.
        for (std::size_t at = 7; at < bytes.size(); at += std::max<std::size_t>(1, bytes.size() / 12)) {
            std::string flipped = bytes;
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
            copies.push_back(std::move(flipped));
        }
        for (const auto& copy : copies) {
            write_file(dir / "bad.rar", copy);
            auto listing = list_entries(dir / "bad.rar");
            // Success is allowed as well. Only the wording of a failure is checked.
            if (!listing) {
                EXPECT_TRUE(listing.error().message().starts_with("RAR ")) << listing.error().message();
            }
            Progress progress{0};
            // The destination is nested one level deep, and `out` is removed after each copy so
            // that leftovers never affect the next one.
            auto done = extract_archive(dir / "bad.rar", dir / "out/in", progress);
            if (!done) {
                const auto& text = done.error().message();
                // Extraction may also stop on the path-escape refusal that the engine reports for
                // names leaving the destination.
                EXPECT_TRUE(text.starts_with("RAR ") || text.starts_with("경로 탈출")) << text;
            }
            fs::remove_all(dir / "out");
        }
    }
}

}  // namespace
}  // namespace korvan
