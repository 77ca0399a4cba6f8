/*
 * Checks 7z extraction through extract_archive against archives built by the 7zz tool, skipping
 * each test when that tool is absent. Round trips compare a file-and-folder snapshot of the output
 * with the source tree and check the Progress counter, which ends at the number of regular files
 * in the destination. Damaged, encrypted, truncated and unwritable archives must fail with the
 * kFailed text. archive_named rewrites a stored entry name in the plain header and recomputes its
 * CRCs, so path-escape and link rules can be tested on names 7zz would not store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/sevenz_fixture.hpp"
#include "lib/common/safe_path.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Top-level message that these extraction failures carry; the entry and the system reason appear
// only in describe(), as FailuresNameTheEntryAndTheirCause shows.
constexpr const char* kFailed = "7z 해제 실패";

class SevenZipExtract : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::have_tool("7zz")) GTEST_SKIP() << "7zz is not installed";
    }
    // Every test extracts with the fixture's single counter, so progress_ holds what the latest
    // call left in it.
    Result<ArchiveFormat> extract(const fs::path& archive, const fs::path& dest) {
        return extract_archive(archive, dest, progress_);
    }
    TempDir dir_;
    Progress progress_{0};
};

// Every regular file and folder under `root`, with file contents, keyed by relative path.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    // Directories map to a marker rather than contents, so an empty folder such as folder/deeper
    // must still exist in the output for the two maps to match.
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const auto rel = fs::relative(item.path(), root).native();
        out[rel] = item.is_directory() ? "<dir>" : read_file(item.path());
    }
    return out;
}

// Each parameter is a list of extra 7zz switches: default, stored, solid on and off, and the BCJ
// filter.
class SevenZipRoundTrip : public SevenZipExtract, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(SevenZipRoundTrip, TreeComesBackAndCounterCountsFiles) {
    test::make_sevenz_tree(dir_ / "src");
    const auto archive = test::make_7z(dir_ / "src", dir_ / "a.7z", GetParam());
    auto format = extract(archive, dir_ / "out");
    ASSERT_TRUE(format) << format.error().describe();
    EXPECT_EQ(*format, ArchiveFormat::SevenZ);
    EXPECT_EQ(snapshot(dir_ / "out"), snapshot(dir_ / "src"));
    // make_sevenz_tree writes six files (empty, ten, inner.txt, big.txt and the two non-ASCII
    // names) and two folders, so 6 shows that folders are not counted.
    EXPECT_EQ(progress_.load(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Switches, SevenZipRoundTrip,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-mx=0"},
                                           std::vector<std::string>{"-ms=on"}, std::vector<std::string>{"-ms=off"},
                                           std::vector<std::string>{"-mf=BCJ"}));

TEST_F(SevenZipExtract, EntryFromStandardInputIsNamedAfterTheArchive) {
    // Each pair is the archive's file name and the entry name expected for data 7zz read from
    // standard input: a trailing .7z is dropped whatever its case, and a name without it is used
    // whole.
    const std::pair<const char*, const char*> cases[] = {{"x.7z", "x"}, {"Notes.txt.7Z", "Notes.txt"}, {"plain", "plain"}};
    for (const auto& [archive_name, entry_name] : cases) {
        const fs::path archive = dir_ / archive_name;
        // Made under a name that 7zz keeps, then renamed.
        const std::string make = "printf 'from a pipe\\n' | 7zz a -t7z -si -bd made.7z && mv made.7z '" +
                                 archive.string() + "'";
        ASSERT_EQ(test::run({"sh", "-c", make}, dir_.path()).status, 0) << archive_name;
        auto listing = list_entries(archive);
        ASSERT_TRUE(listing) << listing.error().describe();
        ASSERT_EQ(listing->entries.size(), 1u);
        EXPECT_EQ(listing->entries[0].name, entry_name);
        // 12 is the length of the piped text, eleven characters plus the newline.
        EXPECT_EQ(listing->entries[0].size, 12u);
        auto format = extract(archive, dir_ / "out");
        ASSERT_TRUE(format) << archive_name << ": " << format.error().describe();
        EXPECT_EQ(read_file(dir_ / "out" / entry_name), "from a pipe\n") << archive_name;
    }
}

TEST_F(SevenZipExtract, CounterCountsFilesAlreadyThere) {
    for (const char* name : {"a", "b", "c"}) write_file(dir_ / "src" / name, name);
    const auto archive = test::make_7z(dir_ / "src", dir_ / "three.7z", {});
    write_file(dir_ / "out/old1", "x");
    write_file(dir_ / "out/sub/old2", "y");
    fs::create_symlink(dir_ / "out/old1", dir_ / "out/link");
    // Starting at 99 shows the counter is set, not added to: the expected 5 is the three extracted
    // files plus old1 and sub/old2, with the symlink and the folders left out.
    progress_ = 99;
    ASSERT_TRUE(extract(archive, dir_ / "out"));
    EXPECT_EQ(progress_.load(), 5u);
}

TEST_F(SevenZipExtract, EmptyArchiveMakesTheFolderOnly) {
    fs::create_directories(dir_ / "src");
    // -x!* excludes every item, so 7zz writes an archive with no entries; extraction must still
    // create out and count nothing.
    const auto archive = test::make_7z(dir_ / "src", dir_ / "none.7z", {"-x!*"});
    ASSERT_TRUE(extract(archive, dir_ / "out"));
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
    EXPECT_EQ(progress_.load(), 0u);
}

TEST_F(SevenZipExtract, SecondExtractionTruncatesAndSetsTimes) {
    write_file(dir_ / "src/ten", "0123456789");
    // Backdating by two days lets the one-second check below tell a restored time apart from the
    // time of writing.
    fs::last_write_time(dir_ / "src/ten", fs::file_time_type::clock::now() - std::chrono::hours(48));
    const auto archive = test::make_7z(dir_ / "src", dir_ / "a.7z", {});
    ASSERT_TRUE(extract(archive, dir_ / "out"));
    // A longer file in place means a second extraction that overwrote without truncating would
    // leave trailing bytes after the ten digits.
    write_file(dir_ / "out/ten", "a much longer text than before");
    ASSERT_TRUE(extract(archive, dir_ / "out"));
    EXPECT_EQ(read_file(dir_ / "out/ten"), "0123456789");
    const auto diff = fs::last_write_time(dir_ / "out/ten") - fs::last_write_time(dir_ / "src/ten");
    EXPECT_LT(std::chrono::abs(diff), std::chrono::seconds(1));
}

TEST_F(SevenZipExtract, SymlinkEntryBecomesRegularFile) {
    fs::create_directories(dir_ / "src");
    // The -snl switch below stores the link itself; extraction must write a regular file whose
    // content is the link's target text, never a link.
    fs::create_symlink("/etc/passwd", dir_ / "src/link");
    const auto archive = dir_ / "l.7z";
    ASSERT_EQ(test::run({"7zz", "a", "-bd", "-snl", archive.native(), "link"}, dir_ / "src").status, 0);
    ASSERT_TRUE(extract(archive, dir_ / "out"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "out/link")));
    EXPECT_EQ(read_file(dir_ / "out/link"), "/etc/passwd");
}

// label becomes the test name; switches are passed to 7zz.
struct FailCase {
    const char* label;
    std::vector<std::string> switches;
};

class SevenZipEncrypted : public SevenZipExtract, public ::testing::WithParamInterface<FailCase> {};

TEST_P(SevenZipEncrypted, Fails) {
    write_file(dir_ / "src/secret", "classified");
    const auto archive = test::make_7z(dir_ / "src", dir_ / "e.7z", GetParam().switches);
    auto result = extract(archive, dir_ / "out");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), kFailed);
}

// Encrypted compressed data, encrypted stored data, and encrypted headers too; each must give
// kFailed.
INSTANTIATE_TEST_SUITE_P(Archives, SevenZipEncrypted,
                         ::testing::Values(FailCase{"Data", {"-psecret"}},
                                           FailCase{"DataStored", {"-psecret", "-mx=0"}},
                                           FailCase{"Headers", {"-psecret", "-mhe=on"}}),
                         [](const auto& info) { return std::string(info.param.label); });

// Stored data is not checked by libarchive; the CRC of our header reader catches it.
TEST_F(SevenZipExtract, DamagedStoredDataFails) {
    write_file(dir_ / "src/ten", "0123456789");
    auto bytes = read_file(test::make_7z(dir_ / "src", dir_ / "a.7z", {"-mx=0"}));
    // Byte 32 is the first byte after the start header, so with -mx=0 this flips a bit in the
    // stored content of ten.
    bytes[32] ^= 0x20;
    write_file(dir_ / "bad.7z", bytes);
    auto result = extract(dir_ / "bad.7z", dir_ / "out");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), kFailed);
}

// Flips spread over the compressed data of solid and non-solid archives.
TEST_F(SevenZipExtract, FlippedDataFails) {
    test::make_sevenz_tree(dir_ / "src");
    for (const char* solid : {"-ms=on", "-ms=off"}) {
        const auto bytes = read_file(test::make_7z(dir_ / "src", dir_ / "a.7z", {solid}));
        // Flips stay between byte 40 and a point 16 bytes before the next header.
        const std::size_t data_end = test::next_header_start(bytes) - 16;
        // The step spreads about twelve flips: with data_end 1000 the step is 960 / 12 + 1 = 81,
        // giving 40, 121 and so on up to 931, twelve positions.
        for (std::size_t at = 40; at < data_end; at += (data_end - 40) / 12 + 1) {
            SCOPED_TRACE(std::string(solid) + " at " + std::to_string(at));
            // A fresh copy per flip, so each archive differs from the good one in a single byte.
            std::string copy = bytes;
            copy[at] ^= 0x10;
            write_file(dir_ / "bad.7z", copy);
            auto result = extract(dir_ / "bad.7z", dir_ / "out");
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), kFailed);
        }
    }
}

TEST_F(SevenZipExtract, TruncatedArchiveFails) {
    test::make_sevenz_tree(dir_ / "src");
    const auto bytes = read_file(test::make_7z(dir_ / "src", dir_ / "a.7z", {}));
    write_file(dir_ / "cut.7z", bytes.substr(0, bytes.size() / 2));
    auto result = extract(dir_ / "cut.7z", dir_ / "out");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), kFailed);
}

TEST_F(SevenZipExtract, UnwritableFileFails) {
    write_file(dir_ / "src/ten", "0123456789");
    const auto archive = test::make_7z(dir_ / "src", dir_ / "a.7z", {});
    // A folder already named ten blocks writing the file, and the result is the generic failure,
    // not a system error.
    fs::create_directories(dir_ / "out/ten");
    auto result = extract(archive, dir_ / "out");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), kFailed);
}

TEST_F(SevenZipExtract, DestinationThatCannotBeMadeGivesSystemError) {
    write_file(dir_ / "src/ten", "0123456789");
    const auto archive = test::make_7z(dir_ / "src", dir_ / "a.7z", {});
    write_file(dir_ / "plain", "a file, not a folder");
    // Creating out under a regular file fails before any entry is written, and that error surfaces
    // as the system message for ENOTDIR instead of kFailed.
    auto result = extract(archive, dir_ / "plain/out");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), std::error_code(ENOTDIR, std::generic_category()).message());
}

// An archive whose stored name "zz/evil" is rewritten to `name` (same length).
fs::path archive_named(const TempDir& dir, const std::string& name) {
    // Always writes dir/src and dir/p.7z, so a caller needing several archives needs a fresh
    // TempDir for each.
    write_file(dir / "src/zz/evil", "evil\n");
    const auto archive = dir / "p.7z";
    // -mhc=off leaves the header unencoded so the name bytes can be found and edited; -mx=0 keeps
    // the packed data stored.
    test::run({"7zz", "a", "-bd", "-mhc=off", "-mx=0", archive.native(), "zz/evil"}, dir / "src");
    auto bytes = read_file(archive);
    // Names are held as 16-bit little-endian units, so each ASCII character of zz/evil is followed
    // by a zero byte, 14 bytes in all.
    const std::string from("z\0z\0/\0e\0v\0i\0l\0", 14);
    std::string to;
    for (char c : name) to += std::string{c, '\0'};
    // Searching from the next header start skips the packed data.
    const auto at = bytes.find(from, test::next_header_start(bytes));
    // The new name must also be seven characters, since the header is edited in place without
    // adjusting any sizes.
    if (at == std::string::npos || to.size() != from.size()) throw std::runtime_error("name not found");
    bytes.replace(at, from.size(), to);
    // Recomputes the CRCs so the reader accepts the edited header and reaches the name check.
    test::fix_crcs(bytes);
    write_file(archive, bytes);
    return archive;
}

TEST_F(SevenZipExtract, NameLeavingDestinationIsRefused) {
    // ../evil must be refused with the name in the message, and nothing may appear beside out.
    auto result = extract(archive_named(dir_, "../evil"), dir_ / "out");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "경로 탈출 시도 감지: ../evil");
    EXPECT_FALSE(fs::exists(dir_ / "evil"));
}

// A rooted name is written below the destination as the 7-Zip tools write
// it; only a name that still climbs out once its root is gone is refused.
TEST_F(SevenZipExtract, RootedNamesLandInsideTheDestination) {
    struct Case {
        const char* stored;
        const char* written;  // null: refused
    };
    for (const auto& [stored, written] :
         {Case{"/z/evil", "z/evil"}, Case{"C:/evil", "evil"}, Case{"//z/evi", "z/evi"}, Case{"/../evi", nullptr}}) {
        // A fresh TempDir per case, since archive_named always writes the same paths.
        TempDir dir;
        Progress progress{0};
        auto result = extract_archive(archive_named(dir, stored), dir / "out", progress);
        if (!written) {
            ASSERT_FALSE(result) << stored;
            EXPECT_EQ(result.error().message(), std::string("경로 탈출 시도 감지: ") + stored);
            EXPECT_FALSE(fs::exists(dir / "evi"));
            continue;
        }
        ASSERT_TRUE(result) << stored << ": " << result.error().describe();
        EXPECT_EQ(read_file(dir / "out" / written), "evil\n") << stored;
    }
}

// The outer text stays; beneath it the entry and the system's reason.
TEST_F(SevenZipExtract, FailuresNameTheEntryAndTheirCause) {
    const auto archive = archive_named(dir_, "zz/evil");
    // A folder where the file belongs makes the write fail; describe() appends the entry and the
    // system reason to kFailed.
    fs::create_directories(dir_ / "out/zz/evil");
    auto folder_in_place = extract(archive, dir_ / "out");
    ASSERT_FALSE(folder_in_place);
    EXPECT_EQ(folder_in_place.error().describe(), std::string(kFailed) + ": zz/evil: Is a directory");

    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    // out/zz now points at the temp root, outside out, so reaching zz/evil must be refused with
    // kLinkLeadsOutside followed by the link's name.
    fs::create_directory_symlink(dir_.path(), dir_ / "out/zz");
    auto link_on_the_way = extract(archive, dir_ / "out");
    ASSERT_FALSE(link_on_the_way);
    EXPECT_EQ(link_on_the_way.error().describe(), std::string(kFailed) + ": zz/evil: " +
                                                      std::string(kLinkLeadsOutside) + "zz");
}

TEST_F(SevenZipExtract, NeverWritesThroughLinkInDestination) {
    const auto archive = archive_named(dir_, "zz/evil");
    write_file(dir_ / "outside/evil", "untouched");
    fs::create_directories(dir_ / "out");
    // A folder link leading outside out must stop the extraction before anything is written
    // through it.
    fs::create_directory_symlink(dir_ / "outside", dir_ / "out/zz");
    auto through_folder = extract(archive, dir_ / "out");
    ASSERT_FALSE(through_folder);
    EXPECT_EQ(through_folder.error().message(), kFailed);
    EXPECT_EQ(read_file(dir_ / "outside/evil"), "untouched");

    fs::remove(dir_ / "out/zz");
    fs::create_directories(dir_ / "out/zz");
    fs::create_symlink(dir_ / "outside/evil", dir_ / "out/zz/evil");
    // A link in the file's own place is replaced, not followed.
    ASSERT_TRUE(extract(archive, dir_ / "out"));
    EXPECT_EQ(read_file(dir_ / "outside/evil"), "untouched");
    // The link itself became a regular file, and its old target kept its text.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "out/zz/evil")));
}

TEST_F(SevenZipExtract, LinkInsideDestinationIsFollowed) {
    const auto archive = archive_named(dir_, "zz/evil");
    fs::create_directories(dir_ / "out/real");
    // A relative link to real stays inside out, so it is followed and the file lands in out/real.
    fs::create_directory_symlink("real", dir_ / "out/zz");
    ASSERT_TRUE(extract(archive, dir_ / "out"));
    EXPECT_EQ(read_file(dir_ / "out/real/evil"), "evil\n");
}

}  // namespace
}  // namespace korvan
