/*
 * Builds RAR 4 and RAR 5 archives in memory with the support generator, writes them into a
 * temporary folder, and checks what `list_entries` and `extract_archive` report: entry fields,
 * error texts and how many entries `Progress` counted before a failure. The `RarGenerated` fixture
 * runs its tests once per `RarGenVersion`, and each test gets a fresh `TempDir`. Separate suites
 * cover links (generated in RAR 4 only), data the decoder refuses, old-style volume numbering, a
 * hand-built RAR 4 service block with 64-bit sizes, and the name helpers `next_volume_name`,
 * `decode_rar4_unicode` and `wide_name_to_nfc`. Errors are compared through `message_of` or
 * `describe()`, and `describe()` adds detail after the message.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "lib/engine.hpp"
#include "lib/rar/rar_headers.hpp"
#include "lib/rar/rar_names.hpp"
#include "support/rar_gen.hpp"
#include "support/result_text.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::make_rar;
using test::make_rar_volumes;
using test::message_of;
using test::RarGenEntry;
using test::RarGenVersion;
using test::read_file;
using test::TempDir;
using test::write_file;

// Used by several tests, which compare listing position `i` against element `i`. The folder comes
// before its file, and `g.txt` is 5000 bytes long.
const std::vector<RarGenEntry> kFolderAndTwoFiles = {
    {.name = "d", .data = "", .is_dir = true},
    {.name = "d/f.txt", .data = "hello, folder"},
    {.name = "g.txt", .data = std::string(5000, 'g')},
};


// Each test instance has its own `dir`, and `write_archive` overwrites any earlier archive of the
// same name.
class RarGenerated : public ::testing::TestWithParam<RarGenVersion> {
protected:
    fs::path write_archive(const std::vector<RarGenEntry>& entries, const char* name = "a.rar") {
        write_file(dir / name, make_rar(GetParam(), entries));
        return dir / name;
    }
    TempDir dir;
};

TEST_P(RarGenerated, ListsEveryEntryInOrder) {
    const auto archive = write_archive(kFolderAndTwoFiles);
    auto listing = list_entries(archive);
    ASSERT_TRUE(listing) << listing.error().describe();
    EXPECT_EQ(listing->format, ArchiveFormat::Rar);
    ASSERT_EQ(listing->entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const EntryInfo& e = listing->entries[i];
        EXPECT_EQ(e.name, kFolderAndTwoFiles[i].name);
        EXPECT_EQ(e.size, kFolderAndTwoFiles[i].data.size());
        EXPECT_EQ(e.is_dir, kFolderAndTwoFiles[i].is_dir);
        EXPECT_EQ(e.method, EntryMethod::Rar);
        EXPECT_EQ(e.index, i);
        // These archives yield no CRC, compressed size or modification time in the listing, so all
        // three optional fields stay empty.
        EXPECT_FALSE(e.crc32 || e.compressed_size || e.modified);
    }
    // A second listing of the same file must return equal entries.
    EXPECT_EQ(list_entries(archive)->entries, listing->entries);
}

TEST_P(RarGenerated, ExtractsFilesAndCountsFolders) {
    const auto archive = write_archive(kFolderAndTwoFiles);
    for (int round = 0; round < 2; ++round) {  // the second run overwrites
        Progress progress{0};
        auto done = extract_archive(archive, dir / "out", progress);
        ASSERT_TRUE(done) << done.error().describe();
        // The folder `d` counts toward progress just as the two files do.
        EXPECT_EQ(progress.load(), 3u);
        EXPECT_EQ(read_file(dir / "out/d/f.txt"), "hello, folder");
        EXPECT_EQ(read_file(dir / "out/g.txt"), std::string(5000, 'g'));
    }
}

TEST_P(RarGenerated, NamesAreBroughtIntoNfc) {
    // The name is written in decomposed form. Its NFC form, which is one byte shorter, is what the
    // listing must report.
    const auto archive = write_archive({{.name = "e\xCC\x81.txt", .data = "x"}});
    auto listing = list_entries(archive);
    ASSERT_TRUE(listing) << listing.error().describe();
    EXPECT_EQ(listing->entries.at(0).name, "\xC3\xA9.txt");
}

TEST_P(RarGenerated, WrongStoredCrcFailsExtraction) {
    const auto archive = write_archive({{.name = "ok.txt", .data = "fine"}, {.name = "bad.txt", .data = "x", .wrong_crc = true}});
    ASSERT_TRUE(list_entries(archive));
    Progress progress{0};
    EXPECT_EQ(message_of(extract_archive(archive, dir / "out", progress)), "RAR 해제 실패: File CRC error");
    // `ok.txt` is counted before `bad.txt` fails, and the failure stops the extraction.
    EXPECT_EQ(progress.load(), 1u);
}

TEST_P(RarGenerated, EncryptedDataListsButIsNotExtracted) {
    const auto archive = write_archive({{.name = "secret.txt", .data = "ciphertext", .encrypted = true}});
    auto listing = list_entries(archive);
    ASSERT_TRUE(listing) << listing.error().describe();
    // The listed size comes from the header, even though the data cannot be read without a
    // password.
    EXPECT_EQ(listing->entries.at(0).size, 10u);
    Progress progress{0};
    EXPECT_EQ(message_of(extract_archive(archive, dir / "out", progress)),
              "RAR 해제 실패: Password for encrypted archive not specified");
    EXPECT_FALSE(fs::exists(dir / "out/secret.txt"));
}

TEST_P(RarGenerated, NamesLeavingTheDestinationAreRefused) {
    // Three ways out of the destination: a leading parent step, an absolute path, and a path that
    // climbs past its own first folder.
    for (const std::string name : {"../evil.txt", "/abs.txt", "a/../../evil.txt"}) {
        const auto archive = write_archive({{.name = "first.txt", .data = "1"}, {.name = name, .data = "x"}});
        Progress progress{0};
        // The refusal repeats the entry name exactly as it is stored.
        EXPECT_EQ(message_of(extract_archive(archive, dir / "out/in", progress)), "경로 탈출 시도 감지: " + name);
        EXPECT_EQ(progress.load(), 1u);
        // With `out/in` as the destination, `../evil.txt` would land in `out`, which this check
        // covers.
        EXPECT_FALSE(fs::exists(dir / "out/evil.txt"));
    }
}

// The listing shows such a name cut at the NUL; extraction refuses it.
TEST_P(RarGenerated, NameHoldingANulIsRefused) {
    // The length argument keeps the NUL and the `b` after it, which a plain literal would drop.
    const auto archive = write_archive({{.name = "first.txt", .data = "1"}, {.name = std::string("a\0b", 3), .data = "x"}});
    auto listing = list_entries(archive);
    ASSERT_TRUE(listing) << listing.error().describe();
    EXPECT_EQ(listing->entries.at(1).name, "a");
    Progress progress{0};
    EXPECT_EQ(message_of(extract_archive(archive, dir / "out", progress)), "RAR 해제 실패: Could not create file");
    EXPECT_EQ(progress.load(), 1u);
    // The stored name holds a NUL, so nothing may appear at `out/a`, the name as the listing shows
    // it.
    EXPECT_FALSE(fs::exists(dir / "out/a"));
}

TEST_P(RarGenerated, NeverWritesThroughLinksInTheDestination) {
    const auto archive = write_archive({{.name = "f.txt", .data = "new"}, {.name = "sub/g.txt", .data = "new"}});
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "outside");
    write_file(dir / "outside/f.txt", "old");
    // Both a file and a folder in the destination are links pointing outside it.
    fs::create_symlink(dir / "outside/f.txt", dir / "out/f.txt");
    fs::create_symlink(dir / "outside", dir / "out/sub");
    Progress progress{0};
    // `f.txt` is replaced, and then `sub/g.txt` fails because `sub` is a link, so the run reports
    // an error after the first entry.
    EXPECT_EQ(message_of(extract_archive(archive, dir / "out", progress)), "RAR 해제 실패: Could not create file");
    EXPECT_EQ(read_file(dir / "outside/f.txt"), "old");
    EXPECT_FALSE(fs::is_symlink(dir / "out/f.txt"));
    // The link at `f.txt` was replaced by a regular file holding the new data, and its old target
    // kept "old".
    EXPECT_EQ(read_file(dir / "out/f.txt"), "new");
    EXPECT_FALSE(fs::exists(dir / "outside/g.txt"));
}

TEST_P(RarGenerated, PipeInTheWayIsReplacedNotOpened) {
    const auto archive = write_archive({{.name = "f.txt", .data = "data"}});
    fs::create_directories(dir / "out");
    // Opening a FIFO for writing would block with no reader, so success here shows the engine
    // removed the FIFO rather than opening it.
    ASSERT_EQ(::mkfifo((dir / "out/f.txt").c_str(), 0644), 0);
    Progress progress{0};
    ASSERT_TRUE(extract_archive(archive, dir / "out", progress));
    EXPECT_TRUE(fs::is_regular_file(dir / "out/f.txt"));
    EXPECT_EQ(read_file(dir / "out/f.txt"), "data");
}

// A name is cut at the header's 1024 characters; what is written is what was checked.
TEST_P(RarGenerated, OverlongNameIsWrittenAsReported) {
    // "a/" plus 1022 slashes is exactly 1024 characters, so the cut leaves "a" followed by slashes
    // and drops the `../../evil.txt` tail. Extraction therefore writes `out/in/a`.
    const std::string name = "a/" + std::string(1022, '/') + "../../evil.txt";
    const auto archive = write_archive({{.name = name, .data = "x"}});
    auto listing = list_entries(archive);
    ASSERT_TRUE(listing) << listing.error().describe();
    EXPECT_EQ(listing->entries.at(0).name, name.substr(0, 1024));
    Progress progress{0};
    ASSERT_TRUE(extract_archive(archive, dir / "out/in", progress));
    EXPECT_EQ(read_file(dir / "out/in/a"), "x");
    EXPECT_FALSE(fs::exists(dir / "out/evil.txt"));
}

TEST_P(RarGenerated, DataSizesPastTheEndAreDamage) {
    // A size running past the end of the file, the largest 64-bit value, and one just below it.
    // Adding either of the last two to an offset wraps around.
    for (const std::uint64_t claimed : {std::uint64_t{100000}, ~std::uint64_t{0}, ~std::uint64_t{0} - 40}) {
        const auto archive = write_archive({{.name = "a.txt", .data = "abc", .claimed_data_size = claimed},
                                            {.name = "b.txt", .data = "def"}});
        EXPECT_EQ(message_of(list_entries(archive)), "RAR 엔트리 읽기 실패: File header damaged") << claimed;
        Progress progress{0};
        EXPECT_FALSE(extract_archive(archive, dir / "out", progress)) << claimed;
    }
}

TEST_P(RarGenerated, CutShortFailsWithTheLibraryText) {
    const std::string whole = make_rar(GetParam(), kFolderAndTwoFiles);
    // RAR 4 signatures are 7 bytes long and RAR 5 signatures 8 bytes.
    const std::size_t signature = GetParam() == RarGenVersion::Rar4 ? 7 : 8;
    const std::size_t main_end = GetParam() == RarGenVersion::Rar4 ? 20 : 15;
    struct Cut {
        std::size_t size;
        std::string list_message;
    };
    // The cuts are one byte short of the signature, 3 bytes into the main header, 5 bytes past the
    // main header, and 2500 bytes before the end of the archive.
    const Cut cuts[] = {
        {signature - 1, "RAR 파일 열기 실패: Not a RAR archive"},
        {signature + 3, "RAR 파일 열기 실패: Archive header damaged"},
        {main_end + 5, "RAR 엔트리 읽기 실패: File header damaged"},
        {whole.size() - 2500, "RAR 엔트리 읽기 실패: File header damaged"},
    };
    for (const auto& cut : cuts) {
        write_file(dir / "cut.rar", whole.substr(0, cut.size));
        EXPECT_EQ(message_of(list_entries(dir / "cut.rar")), cut.list_message) << "cut at " << cut.size;
        Progress progress{0};
        // Extraction only has to fail with a library-prefixed message. Its exact text is not
        // pinned.
        EXPECT_NE(message_of(extract_archive(dir / "cut.rar", dir / "out", progress)).rfind("RAR ", 0), std::string::npos);
    }
}

// set.part1.rar to set.part3.rar, holding big.bin split over them.
const RarGenEntry kSplitFile{.name = "big.bin", .data = std::string(3000, 'a') + std::string(3000, 'b')};

// Writes the volumes with one-digit new-style numbering: `set.part1.rar` to `set.part3.rar`.
void write_split_set(const fs::path& dir, RarGenVersion version) {
    const auto volumes = make_rar_volumes(version, kSplitFile, 3);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        write_file(dir / ("set.part" + std::to_string(i + 1) + ".rar"), volumes[i]);
    }
}

// Opened at `listed` and at `extracted`, the set lists big.bin and writes it whole.
void expect_whole_set(const fs::path& dir, const char* listed, const char* extracted) {
    auto listing = list_entries(dir / listed);
    ASSERT_TRUE(listing) << listing.error().describe();
    ASSERT_EQ(listing->entries.size(), 1u);
    // The reported size of 6000 is the full joined size, not the part held in a single volume.
    EXPECT_EQ(listing->entries[0].size, 6000u);
    Progress progress{0};
    auto done = extract_archive(dir / extracted, dir / "out", progress);
    ASSERT_TRUE(done) << done.error().describe();
    EXPECT_EQ(read_file(dir / "out/big.bin"), kSplitFile.data);
}

TEST_P(RarGenerated, SplitFileJoinsVolumesAndNeedsEachOne) {
    write_split_set(dir.path(), GetParam());
    expect_whole_set(dir.path(), "set.part1.rar", "set.part1.rar");

    Progress progress{0};
    // Listing has to walk every volume, so it fails as well as extraction does once the last one
    // is gone.
    fs::remove(dir / "set.part3.rar");
    EXPECT_EQ(message_of(list_entries(dir / "set.part1.rar")), "RAR 엔트리 읽기 실패: Could not open next volume");
    EXPECT_EQ(message_of(extract_archive(dir / "set.part1.rar", dir / "out2", progress)),
              "RAR 해제 실패: Could not open next volume");
    // A split file is not left partly written.
    EXPECT_FALSE(fs::exists(dir / "out2/big.bin"));
}

// Opened at a later volume, the set is read from its first volume beside
// it; without that volume the open says which one is needed.
TEST_P(RarGenerated, LaterVolumeOpensTheSetFromItsFirst) {
    write_split_set(dir.path(), GetParam());
    // The set is listed from part 2 and extracted from part 3, and both are expected to read from
    // part 1.
    expect_whole_set(dir.path(), "set.part2.rar", "set.part3.rar");

    Progress progress{0};
    fs::remove(dir / "set.part1.rar");
    // `describe()` names the volume that was opened and the first volume it needs, using file
    // names only.
    const std::string refused = "RAR 파일 열기 실패: Could not open archive: set.part2.rar is a later volume of a set; "
                                "its first volume, set.part1.rar, is needed beside it";
    auto alone = list_entries(dir / "set.part2.rar");
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().describe(), refused);
    auto not_extracted = extract_archive(dir / "set.part2.rar", dir / "out2", progress);
    ASSERT_FALSE(not_extracted);
    EXPECT_EQ(not_extracted.error().describe(), refused);
}

INSTANTIATE_TEST_SUITE_P(Versions, RarGenerated, ::testing::Values(RarGenVersion::Rar4, RarGenVersion::Rar5),
                         [](const auto& info) { return info.param == RarGenVersion::Rar4 ? "Rar4" : "Rar5"; });

// The generator writes links in RAR 4 only (the target is the entry's data).
TEST(RarGeneratedLinks, SymlinksStayInsideTheDestination) {
    TempDir dir;
    // Mirrors `RarGenerated::write_archive`, with the version fixed to RAR 4.
    const auto write_archive = [&](const std::vector<RarGenEntry>& entries, const char* name = "a.rar") {
        write_file(dir / name, make_rar(RarGenVersion::Rar4, entries));
        return dir / name;
    };
    // A relative target that stays inside the destination is allowed.
    const auto inside = write_archive({{.name = "f.txt", .data = "x"}, {.name = "sub/l", .data = "../f.txt", .is_symlink = true}});
    Progress progress{0};
    ASSERT_TRUE(extract_archive(inside, dir / "out", progress));
    EXPECT_EQ(fs::read_symlink(dir / "out/sub/l"), "../f.txt");
    // Refused by the engine's own rule, naming the link; as for any RAR
    // failure, the entries after it are not extracted.
    for (const std::string name : {"l", "sub/l"}) {
        for (const std::string target : {"../../etc", "/etc/passwd"}) {
            // `out2` is removed for each case so that the `before.txt` and `after.txt` checks see
            // only this run. The shared `progress` is not checked here.
            fs::remove_all(dir / "out2");
            const auto outside = write_archive({{.name = "before.txt", .data = "b"},
                                                {.name = name, .data = target, .is_symlink = true},
                                                {.name = "after.txt", .data = "a"}},
                                               "bad.rar");
            // Every name and target pair escapes `out2`, either through parent steps from the
            // link's folder or through an absolute target.
            EXPECT_EQ(message_of(extract_archive(outside, dir / "out2", progress)), "경로 탈출 시도 감지: " + name)
                << name << " -> " << target;
            EXPECT_FALSE(fs::is_symlink(dir / "out2" / name)) << name << " -> " << target;
            EXPECT_EQ(read_file(dir / "out2/before.txt"), "b");
            EXPECT_FALSE(fs::exists(dir / "out2/after.txt"));
        }
    }
}

// Data that libarchive cannot decode is named, not reported as a CRC error;
// what our headers tell is refused before libarchive is asked.
TEST(RarGeneratedUnsupported, DataTheDecoderDoesNotReadIsNamed) {
    struct Case {
        RarGenVersion version;
        RarGenEntry entry;
        const char* cause;
    };
    const std::string data(3000, 'x');
    const Case cases[] = {
        {RarGenVersion::Rar4, {.name = "b.txt", .data = data, .solid = true}, "solid RAR 4 archives are not read here"},
        {RarGenVersion::Rar4, {.name = "b.txt", .data = data, .method = 3, .version = 20},
         "RAR 2.0 compression is not read here (RAR 2.9 and later is)"},
        {RarGenVersion::Rar4, {.name = "b.txt", .data = data, .method = 1, .version = 15},
         "RAR 1.5 compression is not read here (RAR 2.9 and later is)"},
        {RarGenVersion::Rar5, {.name = "b.txt", .data = "a.txt", .file_copy = true},
         "RAR 5 file copy entries are not read here"},
        {RarGenVersion::Rar5, {.name = "b.txt", .data = data, .method = 1, .version = 1},
         "RAR 5 algorithm version 1 (RAR 7) is not read here"},
        {RarGenVersion::Rar5, {.name = "b.txt", .data = data, .dictionary_bits = 10},
         "a dictionary of 128 MiB is not read here (at most 64 MiB)"},
    };
    // Each case gets a fresh folder so that `out/a.txt` comes from that case's own archive.
    for (const auto& [version, entry, cause] : cases) {
        TempDir dir;
        write_file(dir / "a.rar", make_rar(version, {{.name = "a.txt", .data = "first"}, entry}));
        Progress progress{0};
        auto done = extract_archive(dir / "a.rar", dir / "out", progress);
        ASSERT_FALSE(done) << cause;
        // The message is followed by the entry name and the refusal cause in `describe()`.
        EXPECT_EQ(done.error().describe(), std::string("RAR 해제 실패: Unknown archive format: b.txt: ") + cause);
        // The entry before the refused one is still extracted.
        EXPECT_EQ(read_file(dir / "out/a.txt"), "first");
        EXPECT_FALSE(fs::exists(dir / "out/b.txt")) << cause;
    }
}

// Up to RAR 2.9 an archive comment sat inside the main header, outside its CRC.
TEST(RarGeneratedUnsupported, OldArchiveCommentInTheMainHeaderLists) {
    TempDir dir;
    // The last argument to `make_rar` is the archive comment. Version 20 marks the file as an
    // old-style entry.
    write_file(dir / "a.rar", make_rar(RarGenVersion::Rar4, {{.name = "a.txt", .data = "text", .version = 20}},
                                       "an archive comment"));
    auto listing = list_entries(dir / "a.rar");
    ASSERT_TRUE(listing) << listing.error().describe();
    ASSERT_EQ(listing->entries.size(), 1u);
    EXPECT_EQ(listing->entries[0].name, "a.txt");
}

TEST(RarGeneratedUnsupported, DataTheDecoderGivesUpOnCarriesItsText) {
    TempDir dir;
    // Stored bytes marked compressed: libarchive's decoder stops on them.
    write_file(dir / "a.rar", make_rar(RarGenVersion::Rar4, {{.name = "b.txt", .data = std::string(3000, 'x'),
                                                              .method = 3}}));
    Progress progress{0};
    auto done = extract_archive(dir / "a.rar", dir / "out", progress);
    ASSERT_FALSE(done);
    // `message()` carries only the prefixed library text. `describe()` adds the entry name and a
    // cause, which this test checks only at its start.
    EXPECT_EQ(done.error().message(), "RAR 해제 실패: Unknown archive format");
    EXPECT_TRUE(done.error().describe().starts_with(
        "RAR 해제 실패: Unknown archive format: b.txt: libarchive cannot decode the data"))
        << done.error().describe();
}

// A link target is stored as the entry's data, in the bytes the file system
// used; the stored CRC is theirs, and the entries after it must still be written.
TEST(RarGeneratedLinks, NonAsciiTargetIsWrittenAsStored) {
    TempDir dir;
    // A non-ASCII UTF-8 file name, also used as the link target.
    const std::string target = "\xED\x95\x9C\xEA\xB8\x80.txt";
    write_file(dir / "a.rar", make_rar(RarGenVersion::Rar4, {{.name = target, .data = "text"},
                                                            {.name = "link", .data = target, .is_symlink = true},
                                                            {.name = "last.txt", .data = "last"}}));
    Progress progress{0};
    auto done = extract_archive(dir / "a.rar", dir / "out", progress);
    ASSERT_TRUE(done) << done.error().describe();
    EXPECT_EQ(fs::read_symlink(dir / "out/link").string(), target);
    // Reading through the link reaches the first file's content, so the target resolves relative
    // to the link's folder.
    EXPECT_EQ(read_file(dir / "out/link"), "text");
    EXPECT_EQ(read_file(dir / "out/last.txt"), "last");
    // The link counts as an entry, which gives 3.
    EXPECT_EQ(progress.load(), 3u);

    write_file(dir / "bad.rar", make_rar(RarGenVersion::Rar4, {{.name = "link", .data = target, .is_symlink = true,
                                                                .wrong_crc = true}}));
    EXPECT_EQ(message_of(extract_archive(dir / "bad.rar", dir / "out2", progress)), "RAR 해제 실패: File CRC error");
    // A link whose stored CRC fails is not created.
    EXPECT_FALSE(fs::is_symlink(dir / "out2/link"));
}

TEST(RarGeneratedVolumes, OldNumberingFindsTheNextVolumes) {
    TempDir dir;
    const RarGenEntry file{.name = "f.bin", .data = std::string(2000, 'q') + "tail"};
    // The final `true` selects the old `.rar`, `.r00`, `.r01` naming that the names below follow.
    const auto volumes = make_rar_volumes(RarGenVersion::Rar4, file, 3, true);
    const char* names[] = {"old.rar", "old.r00", "old.r01"};
    for (std::size_t i = 0; i < volumes.size(); ++i) write_file(dir / names[i], volumes[i]);
    Progress progress{0};
    auto done = extract_archive(dir / "old.rar", dir / "out", progress);
    ASSERT_TRUE(done) << done.error().describe();
    EXPECT_EQ(read_file(dir / "out/f.bin"), file.data);
}

// A RAR 4 service block (a comment, say) with 64-bit sizes, laid out as a
// file header: its high packed size is 0 and its high unpacked size is not.
std::string rar4_large_service_block(std::string_view data) {
    std::string block;
    test::put_u16(block, 0);  // CRC, set below
    block += '\x7A';
    test::put_u16(block, 0x8000 | 0x0100);
    const std::string name = "CMT";
    // 7 bytes of base header, 25 bytes of fixed file-header fields, 8 bytes of high sizes and the
    // 3-byte name, which makes 43.
    test::put_u16(block, static_cast<std::uint16_t>(7 + 25 + 8 + name.size()));
    test::put_u32(block, static_cast<std::uint32_t>(data.size()));  // packed size
    test::put_u32(block, static_cast<std::uint32_t>(data.size()));  // unpacked size
    block += '\x03';                                                // host: Unix
    test::put_u32(block, test::crc32_of(data));
    test::put_u32(block, 0);  // time
    block += "\x1D\x30";      // version, method: stored
    test::put_u16(block, static_cast<std::uint16_t>(name.size()));
    test::put_u32(block, 0);  // attributes
    test::put_u32(block, 0);  // high packed size
    // A high unpacked size of 1 makes the unpacked size at least 2^32, while the packed size stays
    // `data.size()`.
    test::put_u32(block, 1);  // high unpacked size
    block += name;
    // The header CRC is the low 16 bits of the CRC-32 of every header byte after the CRC field
    // itself.
    const std::uint16_t crc = test::crc32_of(std::string_view(block).substr(2)) & 0xFFFF;
    block[0] = static_cast<char>(crc & 0xFF);
    block[1] = static_cast<char>(crc >> 8);
    return block + std::string(data);
}

TEST(RarGeneratedBlocks, LargeRar4ServiceBlockIsPassedOverByItsPackedSize) {
    TempDir dir;
    std::string archive = make_rar(RarGenVersion::Rar4, {{.name = "after.txt", .data = "after"}});
    // Offset 20 is the 7-byte signature plus the 13-byte main header.
    archive.insert(7 + 13, rar4_large_service_block("comment"));  // after the signature and the main header
    write_file(dir / "a.rar", archive);
    auto listing = list_entries(dir / "a.rar");
    ASSERT_TRUE(listing) << listing.error().describe();
    ASSERT_EQ(listing->entries.size(), 1u);
    EXPECT_EQ(listing->entries[0].name, "after.txt");
}

TEST(RarVolumeNames, FollowBothNumberingSchemes) {
    struct Case {
        const char* current;
        bool new_numbering;
        const char* next;
    };
    // Digits carry and widen (`part99` to `part100`). In old naming, `r99` moves on to `s00`.
    const Case cases[] = {
        {"/a/x.part1.rar", true, "/a/x.part2.rar"},     {"x.part09.rar", true, "x.part10.rar"},
        {"x.part0001.rar", true, "x.part0002.rar"},     {"x.part99.rar", true, "x.part100.rar"},
        {"x.rar", false, "x.r00"},                      {"x.r09", false, "x.r10"},
        {"x.r99", false, "x.s00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rar::next_volume_name(c.current, c.new_numbering), fs::path(c.next)) << c.current;
    }
    // Under new numbering, a name without a `.partN` part has no next volume.
    EXPECT_EQ(rar::next_volume_name("plain.rar", true), std::nullopt);
}

TEST(RarNames, Rar4UnicodeEncodingAndInvalidValues) {
    // High byte 0xD5; flags: one byte with the high byte, one full 16-bit unit, then a copied run of 2.
    const std::uint8_t ascii[] = {'?', '?', 'a', 'b'};
    const std::uint8_t encoded[] = {0xD5, 0b01'10'11'00, 0x5C, 0x5C, 0xD5, 0x00};
    const std::u32string name = rar::decode_rar4_unicode(ascii, encoded);
    EXPECT_EQ(name, std::u32string({0xD55C, 0xD55C, U'a', U'b'}));
    // A lone surrogate and a value past the Unicode range are each replaced by the same three-byte
    // sequence, while the characters around them are kept.
    EXPECT_EQ(rar::wide_name_to_nfc(L"a\xD800z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(rar::wide_name_to_nfc(std::wstring(1, wchar_t(0x110000))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace korvan
