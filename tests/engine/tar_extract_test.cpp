/*
 * Exercises extract_archive on tar input: mostly images built with the fixture's tar writer, and a
 * few made by tar, gzip and zstd. extract_counted runs one extraction and returns the Progress
 * value read afterwards; the tests treat it as the number of entries handled, including entries
 * that are skipped and entries counted before a later failure. The TarExtract fixture puts a file
 * in a folder beside each destination, and expect_outside_untouched checks that folder afterwards.
 * This shows that escaping names, links and hard links wrote nothing outside. Failures are judged
 * by their outer message; successes by contents, link targets, modes and counts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "engine/tar_fixture.hpp"
#include "lib/engine.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using test::read_file;
using test::run;
using test::TarMember;
using test::TempDir;
using test::write_file;

// The result and the entry count from one run, returned together so that structured bindings can
// take both.
struct Extracted {
    Result<ArchiveFormat> result;
    std::size_t count;
};

// progress starts at zero on every call, so the count covers this run alone.
Extracted extract_counted(const fs::path& archive, const fs::path& dest) {
    Progress progress{0};
    auto result = extract_archive(archive, dest, progress);
    return {std::move(result), progress.load()};
}

// Counts regular files at any depth, so a file added anywhere below the folder changes the total.
// recursive_directory_iterator does not enter symlinked folders unless asked to.
std::size_t files_under(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

class TarExtract : public ::testing::Test {
protected:
    // A folder beside the destination that nothing may touch.
    void SetUp() override {
        // outside is a sibling of dest, so a name or link that climbs one level out of dest
        // reaches this file; "../outside/secret" below does exactly that.
        write_file(dir / "outside" / "secret", "keep");
        fs::create_directories(dest);
    }
    void expect_outside_untouched() {
        EXPECT_EQ(read_file(dir / "outside" / "secret"), "keep");
        EXPECT_EQ(files_under(dir / "outside"), 1u);
    }
    // Every call overwrites the same a.tar, so an earlier returned path always refers to the
    // latest image.
    fs::path write_tar(const std::vector<TarMember>& members) {
        write_file(dir / "a.tar", test::tar_image(members));
        return dir / "a.tar";
    }
    TempDir dir;
    fs::path dest = dir / "dest";
};

TEST_F(TarExtract, CompressedTreesRoundTripAndCountEveryEntry) {
    // The test is skipped as a whole when either tool is missing, although only the second pass
    // needs zstd.
    if (!test::have_tool("tar") || !test::have_tool("zstd")) GTEST_SKIP() << "tar tools missing";
    write_file(dir / "src" / "top.txt", "top");
    write_file(dir / "src" / "sub" / "deep.bin", std::string(200'000, '\x07'));
    fs::create_symlink("../top.txt", dir / "src" / "sub" / "up");
    // A fixed mtime, 24*365*40 hours after the epoch, which extraction must restore exactly; a
    // file's current time would not show whether the time was copied.
    fs::last_write_time(dir / "src" / "top.txt", fs::file_time_type(std::chrono::seconds(0)) + std::chrono::hours(24 * 365 * 40));
    // Each compressor extracts into its own out folder, so files from the first pass cannot
    // satisfy the checks of the second.
    for (const auto& [file, flag] : {std::pair{"t.tar.gz", "-z"}, std::pair{"t.tar.zst", "--zstd"}}) {
        ASSERT_EQ(run({"tar", flag, "-cf", (dir / file).native(), "."}, dir / "src").status, 0);
        const fs::path out = dir / (std::string(file) + ".out");
        auto [result, count] = extract_counted(dir / file, out);
        ASSERT_TRUE(result) << result.error().describe();
        auto listing = list_entries(dir / file);
        ASSERT_TRUE(listing);
        // The count must equal the number of listed entries, with folders such as "./" and the
        // symlink included, not only the files.
        EXPECT_EQ(count, listing->entries.size());
        EXPECT_EQ(read_file(out / "top.txt"), "top");
        EXPECT_EQ(read_file(out / "sub" / "deep.bin"), std::string(200'000, '\x07'));
        EXPECT_EQ(fs::read_symlink(out / "sub" / "up"), "../top.txt");
        EXPECT_EQ(fs::last_write_time(out / "top.txt"), fs::last_write_time(dir / "src" / "top.txt"));
    }
}

TEST_F(TarExtract, FolderAndTwoFilesCountThree) {
    auto [result, count] = extract_counted(write_tar({{.name = "d/", .type = '5', .mode = 0755},
                                              {.name = "d/f.txt", .data = "f"},
                                              {.name = "g.txt", .data = "g"}}),
                                   dest);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(*result, ArchiveFormat::Tar);
    // The folder counts as an entry, so three entries give 3 even though only two files are
    // written.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(read_file(dest / "d" / "f.txt"), "f");
}

TEST_F(TarExtract, SecondRunReplacesFilesAndLinks) {
    const auto archive = write_tar({{.name = "f.txt", .data = "original"}, {.name = "l", .type = '2', .link = "f.txt"}});
    // The first run fills dest. The edits below lengthen f.txt and put a regular file where the
    // link was, so the second run must overwrite both rather than skip existing names or fail on
    // them.
    ASSERT_TRUE(extract_counted(archive, dest).result);
    write_file(dest / "f.txt", "changed and longer");
    fs::remove(dest / "l");
    write_file(dest / "l", "a file where the link was");
    auto [result, count] = extract_counted(archive, dest);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(read_file(dest / "f.txt"), "original");
    EXPECT_EQ(fs::read_symlink(dest / "l"), "f.txt");
}

TEST_F(TarExtract, EscapingNamesStopTheExtractionAtThatEntry) {
    // Each name climbs above the destination once its prefix is dropped: "a/../../x" goes up two
    // levels under one, and "/../x" and "C:/../x" go up one level after the root or the drive is
    // removed.
    for (const std::string bad : {"a/../../x", "/../x", "C:/../x"}) {
        // dest is removed for each name, so first.txt there must come from this run.
        fs::remove_all(dest);
        auto [result, count] = extract_counted(write_tar({{.name = "first.txt", .data = "1"}, {.name = bad, .data = "evil"}}), dest);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().message(), "경로 탈출 시도 감지: " + bad);
        // first.txt is written and counted before the bad entry stops the run, so the count is 1
        // and the file remains.
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(read_file(dest / "first.txt"), "1");
    }
    // A name escaping one level from dest would create x here.
    EXPECT_FALSE(fs::exists(dir / "x"));
    expect_outside_untouched();
}

// Absolute names, as tar writers store them for absolute paths, and Windows
// drive prefixes are taken below the destination, hard-link targets too; a
// letter and a colon without a separator is an ordinary name.
TEST_F(TarExtract, RootedNamesAreWrittenBelowTheDestination) {
    // Rooted names are rebased: "/foo/file" and "//foo/hard" both land in dest/foo, and the hard
    // link's rooted target resolves there too. "C:/win" loses its drive, while "D:d.txt" has no
    // separator after the colon and stays one file name.
    auto [result, count] = extract_counted(write_tar({{.name = "/foo/file", .data = "abs"},
                                                      {.name = "//foo/hard", .type = '1', .link = "/foo/file"},
                                                      {.name = "C:/win/c.txt", .data = "c"},
                                                      {.name = "D:d.txt", .data = "d"}}),
                                           dest);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(read_file(dest / "foo" / "file"), "abs");
    EXPECT_TRUE(fs::equivalent(dest / "foo" / "file", dest / "foo" / "hard"));
    EXPECT_EQ(read_file(dest / "win" / "c.txt"), "c");
    EXPECT_EQ(read_file(dest / "D:d.txt"), "d");  // a name of its own, not a drive
    expect_outside_untouched();
}

// "a/../b" resolves inside dest but is skipped, not written, and still counts, so the run succeeds
// with 2; "./c" loses its leading dot.
TEST_F(TarExtract, DotDotInsideIsSkippedButCounted) {
    auto [result, count] = extract_counted(write_tar({{.name = "a/../b", .data = "skipped"}, {.name = "./c", .data = "c"}}), dest);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(fs::exists(dest / "b"));
    EXPECT_EQ(read_file(dest / "c"), "c");
}

// The link target is an absolute path to outside. The link entry is counted (count 1), and the
// file under it is refused with the entry-extraction message rather than the path-escape one,
// because the name "out/evil" itself stays inside.
TEST_F(TarExtract, FileThroughALinkLeadingOutsideIsRefused) {
    auto [result, count] = extract_counted(write_tar({{.name = "out", .type = '2', .link = (dir / "outside").native()},
                                              {.name = "out/evil", .data = "evil"}}),
                                   dest);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "TAR 엔트리 해제 실패");
    EXPECT_EQ(count, 1u);
    expect_outside_untouched();
}

TEST_F(TarExtract, FileThroughALinkLeadingInsideIsWritten) {
    // The link leads to a folder inside dest, so writing through it is allowed and the data lands
    // in d/f.
    auto [result, count] = extract_counted(write_tar({{.name = "d/", .type = '5', .mode = 0755},
                                              {.name = "l", .type = '2', .link = "d"},
                                              {.name = "l/f", .data = "through"}}),
                                   dest);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(read_file(dest / "d" / "f"), "through");
}

TEST_F(TarExtract, HardLinksStayInside) {
    auto [ok, n] = extract_counted(write_tar({{.name = "a", .data = "shared"}, {.name = "b", .type = '1', .link = "a"}}), dest);
    ASSERT_TRUE(ok) << ok.error().describe();
    EXPECT_TRUE(fs::equivalent(dest / "a", dest / "b"));
    // One target climbs from dest into outside and one is absolute. dest still holds a and b from
    // the first run. Each link is refused before it is counted, so the count is 0.
    for (const std::string& target : {std::string("../outside/secret"), (dir / "outside" / "secret").native()}) {
        auto [result, count] = extract_counted(write_tar({{.name = "h", .type = '1', .link = target}}), dest);
        ASSERT_FALSE(result) << target;
        EXPECT_EQ(result.error().message(), "TAR 엔트리 해제 실패");
        EXPECT_EQ(count, 0u);
    }
    EXPECT_FALSE(fs::exists(dest / "h"));
    // A link count still at 1 shows that no hard link to the secret was left behind.
    EXPECT_EQ(fs::hard_link_count(dir / "outside" / "secret"), 1u);
}

TEST_F(TarExtract, SpecialFilesBecomeRegularFiles) {
    // Types 3, 4 and 6 and the unknown 'Z' are all counted and written as regular files; only 'Z'
    // has data to keep.
    auto [result, count] = extract_counted(write_tar({{.name = "chr", .type = '3'},
                                              {.name = "blk", .type = '4'},
                                              {.name = "fifo", .type = '6'},
                                              {.name = "odd", .data = "data", .type = 'Z'}}),
                                   dest);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(count, 4u);
    for (const char* name : {"chr", "blk", "fifo", "odd"}) {
        EXPECT_EQ(fs::symlink_status(dest / name).type(), fs::file_type::regular) << name;
    }
    EXPECT_EQ(read_file(dest / "odd"), "data");
}

TEST_F(TarExtract, SetIdAndStickyBitsAreDropped) {
    auto [result, count] = extract_counted(write_tar({{.name = "suid", .data = "x", .mode = 04755},
                                              {.name = "sgid/", .type = '5', .mode = 02775},
                                              {.name = "sticky/", .type = '5', .mode = 01777}}),
                                   dest);
    ASSERT_TRUE(result) << result.error().describe();
    // lstat reads the entry's own mode, and & 07777 keeps the permission, set-id and sticky bits.
    const auto mode = [&](const char* name) {
        struct stat st {};
        ::lstat((dest / name).c_str(), &st);
        return st.st_mode & 07777;
    };
    // 04755 loses set-user-id and becomes 0755, 02775 loses set-group-id and becomes 0775, and
    // 01777 loses sticky and becomes 0777.
    EXPECT_EQ(mode("suid"), 0755u);
    EXPECT_EQ(mode("sgid"), 0775u);
    EXPECT_EQ(mode("sticky"), 0777u);
}

TEST_F(TarExtract, LinksAlreadyInTheDestinationAreNotWrittenThrough) {
    // Two links are planted in dest before extraction: x to the secret file and d to the outside
    // folder.
    fs::create_symlink(dir / "outside" / "secret", dest / "x");
    fs::create_symlink(dir / "outside", dest / "d");
    auto [file_result, n] = extract_counted(write_tar({{.name = "x", .data = "replaced"}}), dest);
    ASSERT_TRUE(file_result) << file_result.error().describe();
    // x becomes a regular file holding the new data, so the write replaced the link instead of
    // following it into the secret, as expect_outside_untouched confirms below.
    EXPECT_EQ(fs::symlink_status(dest / "x").type(), fs::file_type::regular);
    EXPECT_EQ(read_file(dest / "x"), "replaced");
    auto [dir_result, count] = extract_counted(write_tar({{.name = "d/", .type = '5', .mode = 0700},
                                                  {.name = "d/evil", .data = "evil"}}),
                                       dest);
    // d already exists as a link leading out, so the run fails instead of creating d/evil in
    // outside.
    ASSERT_FALSE(dir_result);
    EXPECT_EQ(dir_result.error().message(), "TAR 엔트리 해제 실패");
    expect_outside_untouched();
    struct stat st {};
    ::stat((dir / "outside").c_str(), &st);
    // The directory entry asked for 0700; outside keeping another mode shows that the mode was not
    // applied through the link.
    EXPECT_NE(st.st_mode & 0777, 0700u);
}

TEST_F(TarExtract, DestinationReachedThroughALinkWorks) {
    fs::create_directories(dir / "real");
    fs::create_symlink(dir / "real", dir / "via");
    // Only links below the destination are checked; a destination path that itself passes through
    // a link is accepted, and the files land in real.
    auto [result, count] = extract_counted(write_tar({{.name = "d/f", .data = "f"}}), dir / "via");
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(read_file(dir / "real" / "d" / "f"), "f");
}

TEST_F(TarExtract, DamagedDataIsAParseFailure) {
    std::string image = test::tar_image({{.name = "a", .data = std::string(5000, 'a')}, {.name = "b", .data = "b"}});
    // 3000 bytes keep the first header and 2488 of a's 5000 data bytes, so the archive ends inside
    // an entry's data.
    write_file(dir / "cut.tar", image.substr(0, 3000));
    auto [result, count] = extract_counted(dir / "cut.tar", dest);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "TAR 엔트리 파싱 실패");
}

TEST_F(TarExtract, EmptyArchiveCreatesTheDestination) {
    write_file(dir / "zero.tar", "");
    // An empty file is an empty tar: the run succeeds with no entries, and the missing nested
    // destination is created anyway.
    auto [result, count] = extract_counted(dir / "zero.tar", dir / "new" / "dest");
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(fs::is_directory(dir / "new" / "dest"));
}

TEST_F(TarExtract, MutatedArchivesFailCleanly) {
    const std::string good = test::tar_image({{.name = "d/", .type = '5', .mode = 0755},
                                              {.name = "d/a.txt", .data = std::string(1500, 'a')},
                                              {.name = "l", .type = '2', .link = "d"},
                                              {.name = "h", .type = '1', .link = "d/a.txt"},
                                              {.name = "b.txt", .data = "b"}});
    // A fixed seed damages the same bytes on every run, so a failing round number can be
    // reproduced.
    std::uint32_t seed = 12345;
    // A linear congruential step on 32-bit unsigned wrap-around; each call advances seed and
    // returns the new value.
    const auto random = [&] { return seed = seed * 1664525u + 1013904223u; };
    const std::vector<std::string> allowed = {"TAR 엔트리 파싱 실패", "TAR 엔트리 해제 실패"};
    for (int round = 0; round < 300; ++round) {
        std::string image = good;
        // random() % 3 gives 0 to 2, so each round changes one to three bytes, each set to the
        // generator's top eight bits.
        for (int flips = 1 + random() % 3; flips > 0; --flips) {
            image[random() % image.size()] = static_cast<char>(random() >> 24);
        }
        write_file(dir / "m.tar", image);
        auto listing = list_entries(dir / "m.tar");
        // Listing may succeed on a damaged image; if it fails, only the parse message is allowed.
        if (!listing) {
            EXPECT_EQ(listing.error().message(), "TAR 엔트리 파싱 실패") << round;
        }
        // Each round gets a fresh folder, so output from earlier rounds cannot meet this round's
        // links.
        const fs::path out = dir / "m" / std::to_string(round);
        auto [result, count] = extract_counted(dir / "m.tar", out);
        if (!result) {
            const std::string& message = result.error().message();
            // Extraction may also fail while writing an entry or on an escaping name; the escape
            // message starts with the path-escape text and continues with the name.
            EXPECT_TRUE(std::ranges::find(allowed, message) != allowed.end() || message.starts_with("경로 탈출"))
                << round << ": " << result.error().describe();
        }
    }
    // After 300 rounds nothing in outside may be touched, whatever links the damaged images
    // created.
    expect_outside_untouched();
}

// A GNU header as GNU tar writes it, with `fields` (offset, octal text) set.
std::string gnu_tar(const TarMember& member, const std::vector<std::pair<std::size_t, std::string>>& fields) {
    // Starts from the fixture's ustar image, sets the magic at 257 to GNU's "ustar  \0", then
    // patches each field; every patch_header call recomputes the checksum.
    std::string image = test::tar_image({member});
    test::patch_header(image, 0, 257, std::string("ustar  \0", 8));
    for (const auto& [at, value] : fields) test::patch_header(image, 0, at, value);
    return image;
}

// Where the data's length is recorded other than in the header's size field:
// listing, extraction and the data agree, or the entry is refused.
TEST_F(TarExtract, FileIsAsLongAsTheSizeItsDataFollows) {
    // Octal values used below: "00000004200" is 2176, "00000000144" is 100, "00000000454" is 300
    // and "00000000012" is 10.
    constexpr std::size_t kRealSize = 483, kSparseOffset = 386, kSparseBytes = 398;
    const std::string hello = "Hello, world!\n";
    // This gives "12 size=999\n", which fits in one block, so the member header after the pax
    // header starts at 512 + 512 = 1024, where the patch below writes 684.
    const std::string pax = test::pax_record("size", "999");
    std::string pax_sized = test::tar_image({{.name = "PaxHeaders/f", .data = pax, .type = 'x'},
                                             {.name = "f", .data = std::string(999, 'p')}});
    test::patch_header(pax_sized, 1024, 124, "00000001254");  // 684: the field of a writer that relies on the record
    // Every case must list successfully; a refusal may happen only at extraction.
    const struct {
        const char* label;
        std::string image;
        std::optional<std::string> written;  // absent: refused
    } cases[] = {
        // A plain file whose header also fills in the real-size field of sparse files.
        {"real size on a plain file", gnu_tar({.name = "f", .data = hello}, {{kRealSize, "00000004200"}}), hello},
        {"pax size record", pax_sized, std::string(999, 'p')},
        {"sparse ending in a hole",
         gnu_tar({.name = "f", .data = std::string(100, 's'), .type = 'S'},
                 {{kSparseOffset, "00000000000"}, {kSparseBytes, "00000000144"}, {kRealSize, "00000000454"}}),
         std::string(100, 's') + std::string(200, '\0')},
        {"sparse data past its real size",
         gnu_tar({.name = "f", .data = std::string(100, 's'), .type = 'S'},
                 {{kSparseOffset, "00000000000"}, {kSparseBytes, "00000000144"}, {kRealSize, "00000000012"}}),
         std::nullopt},
    };
    // The real size 2176 on a plain file is ignored, and the 14-byte text is written. The pax size
    // 999 wins over the header's 684. One 100-byte sparse region at 0 with a real size of 300
    // gives 100 's' followed by 200 zero bytes. A real size of 10 under 100 data bytes is refused.
    for (const auto& c : cases) {
        // dest is cleared for each case, so the refused case's check for f cannot be met by an
        // earlier case's file.
        fs::remove_all(dest);
        write_file(dir / "a.tar", c.image);
        auto listing = list_entries(dir / "a.tar");
        ASSERT_TRUE(listing) << c.label << ": " << listing.error().describe();
        auto [result, count] = extract_counted(dir / "a.tar", dest);
        if (!c.written) {
            ASSERT_FALSE(result) << c.label;
            EXPECT_EQ(result.error().message(), "TAR 엔트리 파싱 실패") << c.label;
            EXPECT_FALSE(fs::exists(dest / "f")) << c.label;
            continue;
        }
        ASSERT_TRUE(result) << c.label << ": " << result.error().describe();
        const std::string written = read_file(dest / "f");
        // The listed size, the written length and the contents must all match, so listing and
        // extraction settle on the same length.
        EXPECT_EQ(listing->entries.at(0).size, c.written->size()) << c.label;
        EXPECT_EQ(written.size(), c.written->size()) << c.label;
        EXPECT_TRUE(written == *c.written) << c.label;
    }
}

TEST_F(TarExtract, SparseFileIsExpanded) {
    if (!test::have_tool("tar")) GTEST_SKIP() << "tar missing";
    const fs::path sparse = dir / "src" / "sparse.bin";
    write_file(sparse, "head");
    // The file is "head" followed by zeros up to 3 MiB; resize_file leaves that tail as a hole on
    // file systems that support holes, and --sparse stores only the data.
    fs::resize_file(sparse, 3 << 20);
    ASSERT_EQ(run({"tar", "--format=gnu", "--sparse", "-cf", (dir / "s.tar").native(), "sparse.bin"}, dir / "src").status, 0);
    auto [result, count] = extract_counted(dir / "s.tar", dest);
    ASSERT_TRUE(result) << result.error().describe();
    // The whole expanded file must match, trailing zeros included.
    EXPECT_EQ(read_file(dest / "sparse.bin"), read_file(sparse));
}

}  // namespace
}  // namespace korvan
