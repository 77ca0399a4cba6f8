/*
 * Checks list_entries against bsdtar's listing for trees archived in gnu, pax and ustar form and
 * under gzip, bzip2, xz and zstd, and against the fixture's own images for edge cases.
 * expect_matches_bsdtar is the shared comparison: the same count, order, names, sizes and folder
 * flags, and none of the fields tar does not record. Other tests cover sparse entries, tars split
 * across or repeated in compressed members, folder forms, name replacement, damaged inputs that
 * must end in the parse failure, and repeated listing. Several tests also run extract_archive to
 * show it handles the same entries the listing reports.
 */
#include <gtest/gtest.h>

#include "engine/tar_fixture.hpp"
#include "lib/engine.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using test::TempDir;
using test::TarMember;
using test::run;
using test::write_file;

// Archives are made with tar or bsdtar and then compared with bsdtar, so both tools must be
// present.
bool have_tools() { return test::have_tool("bsdtar") && test::have_tool("tar"); }

// A source tree with the names that need the format's extensions.
void make_tree(const fs::path& root) {
    // A 120-character folder holding a 114-character file name gives a path that the plain name
    // field cannot hold.
    const std::string long_dir(120, 'd');
    write_file(root / "a.txt", "hello\n");
    write_file(root / "big.bin", std::string(1 << 20, 'b'));  // large enough to be skipped, not read
    write_file(root / long_dir / (std::string(110, 'f') + ".txt"), std::string(3000, 'x'));
    write_file(root / long_dir / "short.txt", "in the ustar prefix");
    write_file(root / "\xED\x95\x9C\xEA\xB8\x80.txt", "korean");  // precomposed Hangul
    write_file(root / "e\xCC\x81.txt", "decomposed");                  // e + combining acute
    fs::create_directories(root / "empty");
    fs::create_symlink("a.txt", root / "link");
}

void expect_matches_bsdtar(const fs::path& archive, ArchiveFormat format) {
    // Entries are compared index by index with bsdtar's output, so the listing must keep archive
    // order.
    auto listing = list_entries(archive);
    ASSERT_TRUE(listing) << listing.error().describe();
    EXPECT_EQ(listing->format, format);
    const auto reference = test::bsdtar_listing(archive);
    ASSERT_EQ(listing->entries.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const auto& e = listing->entries[i];
        // Each entry's index must equal its position in the list.
        EXPECT_EQ(e.index, i);
        std::string expected = reference[i].first;
        if (expected == "./e\xCC\x81.txt") expected = "./\xC3\xA9.txt";  // we list NFC
        EXPECT_EQ(e.name, expected);
        EXPECT_EQ(e.size, reference[i].second) << e.name;
        // An entry is a folder exactly when its name ends in '/', as bsdtar prints it.
        EXPECT_EQ(e.is_dir, e.name.ends_with('/')) << e.name;
        // Tar records none of these, so the CRC, method, compressed size and modified time must
        // all be unset.
        EXPECT_FALSE(e.crc32 || e.method != EntryMethod::NoMethod || e.compressed_size || e.modified);
    }
}

struct Variant {
    const char* file;
    ArchiveFormat format;
    std::vector<std::string> create;  // run in the source folder, archive path appended
};

class TarListing : public ::testing::TestWithParam<Variant> {};

TEST_P(TarListing, AgreesWithBsdtar) {
    if (!have_tools()) GTEST_SKIP() << "tar tools missing";
    TempDir dir;
    make_tree(dir / "src");
    auto argv = GetParam().create;
    // The archive path and "." are appended, so every name is listed with a leading "./".
    argv.push_back((dir / GetParam().file).native());
    argv.push_back(".");
    const auto made = run(argv, dir / "src");
    ASSERT_EQ(made.status, 0) << made.output;
    expect_matches_bsdtar(dir / GetParam().file, GetParam().format);
}

// Three tar forms uncompressed and four compressed ones; the expected ArchiveFormat follows from
// the compressor.
INSTANTIATE_TEST_SUITE_P(
    Formats, TarListing,
    ::testing::Values(Variant{"gnu.tar", ArchiveFormat::Tar, {"tar", "--format=gnu", "-cf"}},
                      Variant{"pax.tar", ArchiveFormat::Tar, {"tar", "--format=pax", "-cf"}},
                      Variant{"ustar.tar", ArchiveFormat::Tar, {"bsdtar", "--format=ustar", "-cf"}},
                      Variant{"bsd.tar.gz", ArchiveFormat::TarGz, {"bsdtar", "-czf"}},
                      Variant{"a.tar.bz2", ArchiveFormat::TarBz2, {"tar", "-cjf"}},
                      Variant{"a.tar.xz", ArchiveFormat::TarXz, {"tar", "-cJf"}},
                      Variant{"a.tar.zst", ArchiveFormat::TarZst, {"tar", "--zstd", "-cf"}}));

TEST(TarListingSparse, GnuSparseEntryHasItsRealSize) {
    if (!have_tools()) GTEST_SKIP() << "tar tools missing";
    TempDir dir;
    const fs::path sparse = dir / "src" / "sparse.bin";
    write_file(sparse, "start");
    // 5 MiB (5 << 20), of which only "start" at 0 and "middle" at 3 MiB are data; the rest stays a
    // hole where the file system allows it.
    fs::resize_file(sparse, 5 << 20);
    {
        // "r+b" opens the file for writing into the middle without truncating it.
        std::FILE* f = std::fopen(sparse.c_str(), "r+b");
        std::fseek(f, 3 << 20, SEEK_SET);
        std::fputs("middle", f);
        std::fclose(f);
    }
    // Type "S" headers, and the three versions of GNU sparse pax records.
    const std::vector<std::vector<std::string>> variants = {{"--format=gnu"},
                                                            {"--format=pax"},
                                                            {"--format=pax", "--sparse-version=0.0"},
                                                            {"--format=pax", "--sparse-version=0.1"}};
    for (const auto& variant : variants) {
        std::vector<std::string> argv = {"tar", "--sparse", "-cf", (dir / "s.tar").native()};
        // The variant options are inserted right after "tar", ahead of -cf; s.tar is overwritten
        // for each variant.
        argv.insert(argv.begin() + 1, variant.begin(), variant.end());
        argv.push_back("sparse.bin");
        ASSERT_EQ(run(argv, dir / "src").status, 0);
        auto listing = list_entries(dir / "s.tar");
        ASSERT_TRUE(listing) << listing.error().describe();
        ASSERT_EQ(listing->entries.size(), 1u);
        // The listed size must be the real size; variant.back() labels a failure.
        EXPECT_EQ(listing->entries[0].size, 5u << 20) << variant.back();
        // Under 1 MiB shows that tar stored the file sparsely, so the listed size cannot come from
        // the stored data length.
        EXPECT_LT(fs::file_size(dir / "s.tar"), 1u << 20);
        expect_matches_bsdtar(dir / "s.tar", ArchiveFormat::Tar);
    }
}

// Solaris pax marks a sparse file's data regions with SUN.holesdata (offsets
// where data and holes begin, in turn, the first region a hole) and stores
// the whole file, holes included. Listing and extraction must agree on every
// entry after it.
TEST(TarListingSparse, SolarisHolesdataEntryListsAsItExtracts) {
    TempDir dir;
    const std::uint64_t real_size = 64 * 1024;
    struct Layout {
        const char* holes;  // SUN.holesdata
        std::vector<std::pair<std::size_t, std::size_t>> data;  // its data regions
    };
    // The first layout has data at 0-4096 and 12288-16384, the second a single region at 8192, and
    // the third a region at each end; each list ends at 65536, the real size.
    const Layout layouts[] = {
        {" 0 4096 12288 16384 65536", {{0, 4096}, {12288, 4096}}},
        {" 8192 12288 65536", {{8192, 4096}}},
        {" 0 4096 61440 65536", {{0, 4096}, {61440, 4096}}},
    };
    for (const auto& layout : layouts) {
        std::string file(real_size, '\0');
        // The stored file is the full 64 KiB, zeros in the holes and 'D' in the data regions.
        for (const auto& [at, size] : layout.data) file.replace(at, size, std::string(size, 'D'));
        // Both records go into the one pax header that precedes the entry.
        const std::string pax = test::pax_record("SCHILY.realsize", std::to_string(real_size)) +
                                test::pax_record("SUN.holesdata", layout.holes);
        write_file(dir / "s.tar", test::tar_image({{.name = "PaxHeaders/sparse", .data = pax, .type = 'x'},
                                                   {.name = "sparse", .data = file},
                                                   {.name = "after.txt", .data = "after"}}));
        auto listing = list_entries(dir / "s.tar");
        ASSERT_TRUE(listing) << layout.holes << ": " << listing.error().describe();
        // The pax header is not an entry of its own, so two entries are listed.
        ASSERT_EQ(listing->entries.size(), 2u) << layout.holes;
        EXPECT_EQ(listing->entries[0].size, real_size) << layout.holes;
        EXPECT_EQ(listing->entries[1].name, "after.txt") << layout.holes;
        Progress progress{0};
        const fs::path out = dir / "out" / std::to_string(layout.data.size() + layout.data[0].first);
        auto extracted = extract_archive(dir / "s.tar", out, progress);
        ASSERT_TRUE(extracted) << extracted.error().describe();
        // The progress count after extraction must equal the number of listed entries, so both
        // walk the same entries.
        EXPECT_EQ(progress.load(), listing->entries.size());
        EXPECT_TRUE(test::read_file(out / "sparse") == file) << layout.holes;
        EXPECT_EQ(test::read_file(out / "after.txt"), "after");
    }
}

TEST(TarListingEdges, EmptyArchivesListNothing) {
    TempDir dir;
    write_file(dir / "zero.tar", "");
    // Two zero blocks make up the end-of-archive marker and nothing else.
    write_file(dir / "blocks.tar", std::string(1024, '\0'));
    for (const char* name : {"zero.tar", "blocks.tar"}) {
        auto listing = list_entries(dir / name);
        ASSERT_TRUE(listing) << name << ": " << listing.error().describe();
        EXPECT_EQ(listing->format, ArchiveFormat::Tar);
        EXPECT_TRUE(listing->entries.empty());
    }
}

// Two whole tars in two members: the first one's end-of-archive blocks end
// the walk, as GNU tar and bsdtar stop there by default; the second member is
// still decoded and checked.
TEST(TarListingEdges, SecondWholeTarAfterTheEndOfArchiveIsNotListed) {
    if (!have_tools()) GTEST_SKIP() << "tar tools missing";
    TempDir dir;
    write_file(dir / "one" / "first.txt", "1");
    write_file(dir / "two" / "second.txt", "2");
    ASSERT_EQ(run({"tar", "-czf", (dir / "1.tar.gz").native(), "first.txt"}, dir / "one").status, 0);
    ASSERT_EQ(run({"tar", "-czf", (dir / "2.tar.gz").native(), "second.txt"}, dir / "two").status, 0);
    const std::string second = test::read_file(dir / "2.tar.gz");
    write_file(dir / "both.tar.gz", test::read_file(dir / "1.tar.gz") + second);
    auto listing = list_entries(dir / "both.tar.gz");
    ASSERT_TRUE(listing) << listing.error().describe();
    // Only first.txt is listed, and bsdtar agrees.
    ASSERT_EQ(listing->entries.size(), 1u);
    EXPECT_EQ(listing->entries[0].name, "first.txt");
    expect_matches_bsdtar(dir / "both.tar.gz", ArchiveFormat::TarGz);

    // Dropping 4 bytes from the end of the second member cuts into its gzip trailer. Listing then
    // fails, which shows that members past the end-of-archive blocks are still decoded and
    // checked.
    write_file(dir / "cut.tar.gz", test::read_file(dir / "1.tar.gz") + second.substr(0, second.size() - 4));
    EXPECT_EQ(list_entries(dir / "cut.tar.gz").error().message(), "TAR 엔트리 파싱 실패");
}

struct Compressor {
    const char* tool;
    const char* suffix;
    ArchiveFormat format;
};

class TarMembers : public ::testing::TestWithParam<Compressor> {
protected:
    void SetUp() override {
        if (!test::have_tool(GetParam().tool)) GTEST_SKIP() << GetParam().tool << " missing";
    }
    // -k keeps the input and -f overwrites an earlier output; the result is read back from name
    // plus suffix.
    std::string compressed(const std::string& bytes, const char* name) {
        write_file(dir / name, bytes);
        EXPECT_EQ(run({GetParam().tool, "-k", "-f", (dir / name).native()}).status, 0);
        return test::read_file(dir / (std::string(name) + GetParam().suffix));
    }
    TempDir dir;
};

// One tar cut at a byte offset inside an entry's data, each half compressed
// on its own, as block compressors and `cat` make them: every entry is listed
// and extracted.
TEST_P(TarMembers, TarSplitAcrossMembersIsReadWhole) {
    const std::vector<TarMember> members = {{.name = "a.txt", .data = std::string(1000, 'a')},
                                            {.name = "split.bin", .data = std::string(5000, 's') + "end"},
                                            {.name = "d/", .type = '5'},
                                            {.name = "d/last.txt", .data = "last"}};
    const std::string image = test::tar_image(members);
    // a.txt takes 512 header bytes plus 1024 padded data bytes and split.bin's header ends at
    // 2048, so 2637 lies 589 bytes into split.bin's data.
    const std::size_t cut = 512 * 5 + 77;  // inside split.bin's data
    // The two members are joined back to back, with nothing between them.
    const std::string packed = compressed(image.substr(0, cut), "head") + compressed(image.substr(cut), "tail");
    const fs::path archive = dir / (std::string("a.tar") + GetParam().suffix);
    write_file(archive, packed);

    auto listing = list_entries(archive);
    ASSERT_TRUE(listing) << listing.error().describe();
    EXPECT_EQ(listing->format, GetParam().format);
    ASSERT_EQ(listing->entries.size(), members.size());
    // Names are listed as written, and the folder keeps its "d/" form.
    for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(listing->entries[i].name, members[i].name);
    Progress progress{0};
    auto extracted = extract_archive(archive, dir / "out", progress);
    ASSERT_TRUE(extracted) << extracted.error().describe();
    // The count must equal the four members, the folder included.
    EXPECT_EQ(progress.load(), members.size());
    EXPECT_EQ(test::read_file(dir / "out/split.bin"), members[1].data);
    EXPECT_EQ(test::read_file(dir / "out/d/last.txt"), "last");

    // Trailing bytes that are not a member make both listing and extraction fail with the parse
    // message.
    write_file(archive, packed + "junk after the last member");
    EXPECT_EQ(list_entries(archive).error().message(), "TAR 엔트리 파싱 실패");
    EXPECT_EQ(extract_archive(archive, dir / "out2", progress).error().message(), "TAR 엔트리 파싱 실패");
}

// The fourth argument names each instance after its tool.
INSTANTIATE_TEST_SUITE_P(Compressors, TarMembers,
                         ::testing::Values(Compressor{"gzip", ".gz", ArchiveFormat::TarGz},
                                           Compressor{"bzip2", ".bz2", ArchiveFormat::TarBz2},
                                           Compressor{"xz", ".xz", ArchiveFormat::TarXz},
                                           Compressor{"zstd", ".zst", ArchiveFormat::TarZst}),
                         [](const auto& info) { return std::string(info.param.tool); });

TEST(TarListingEdges, HeaderSizeFieldIsUsedAndFoldersListAsTheyExtract) {
    TempDir dir;
    // An old-style folder: a regular entry of size 0 whose name ends in "/".
    write_file(dir / "a.tar", test::tar_image({{.name = "dir/", .type = '5'},
                                               {.name = "old/"},
                                               {.name = "nul/", .type = '\0'},
                                               {.name = "f", .data = std::string(700, 'z')}}));
    // Three folder forms: type '5', a type '0' entry ending in "/", and a type '\0' entry ending
    // in "/". All three must list as folders and extract as directories.
    auto listing = list_entries(dir / "a.tar");
    ASSERT_TRUE(listing) << listing.error().describe();
    ASSERT_EQ(listing->entries.size(), 4u);
    Progress progress{0};
    ASSERT_TRUE(extract_archive(dir / "a.tar", dir / "out", progress));
    for (std::size_t i = 0; i < 3; ++i) {
        const EntryInfo& entry = listing->entries[i];
        EXPECT_TRUE(entry.is_dir) << entry.name;
        EXPECT_TRUE(fs::is_directory(dir / "out" / entry.name)) << entry.name;
    }
    EXPECT_FALSE(listing->entries[3].is_dir);
    // The size comes from the header's size field, 700.
    EXPECT_EQ(listing->entries[3].size, 700u);
}

TEST(TarListingEdges, InvalidUtf8NamesAreReplaced) {
    TempDir dir;
    write_file(dir / "a.tar", test::tar_image({{.name = "bad\xFF.txt", .data = "x"}}));
    auto listing = list_entries(dir / "a.tar");
    ASSERT_TRUE(listing) << listing.error().describe();
    ASSERT_EQ(listing->entries.size(), 1u);
    // The 0xFF byte becomes the UTF-8 replacement character, and the rest of the name is kept as
    // it was.
    EXPECT_EQ(listing->entries[0].name, "bad\xEF\xBF\xBD.txt");
}

TEST(TarListingEdges, PaxPathThatIsNotUtf8IsReplacedNotDropped) {
    TempDir dir;
    std::string record = "path=bad\xFF\xC3\xA9name.txt\n";
    // The record is 20 bytes and "23 " adds three, giving 23, a length that counts itself.
    record = std::to_string(record.size() + 3) + " " + record;
    write_file(dir / "a.tar", test::tar_image({{.name = "PaxHeaders/x", .data = record, .type = 'x'},
                                               {.name = "short.txt", .data = "hello"}}));
    auto listing = list_entries(dir / "a.tar");
    ASSERT_TRUE(listing) << listing.error().describe();
    ASSERT_EQ(listing->entries.size(), 1u);
    // The pax path replaces the header's short.txt; the invalid byte is replaced, the valid
    // two-byte sequence is kept, and the size still comes from the header.
    EXPECT_EQ(listing->entries[0].name, "bad\xEF\xBF\xBD\xC3\xA9name.txt");
    EXPECT_EQ(listing->entries[0].size, 5u);
}

// Damaged inputs: every one ends the listing with the parse failure. The
// second header of the good image starts at kSecond.
constexpr std::size_t kSecond = 512 + 300'032;
struct Damage {
    const char* label;
    const char* file;
    // Builds the damaged bytes from the good image.
    std::string (*make)(const std::string& good);  // from a good image of three entries
};

std::string good_image() {
    return test::tar_image({{.name = "one.txt", .data = std::string(300'000, '1')},
                           {.name = "two.txt", .data = std::string(600, '2')},
                           {.name = "three.txt", .data = "3"}});
}

class TarDamage : public ::testing::TestWithParam<Damage> {};

// Each damaged file must fail listing with the parse message and carry at least one cause beneath
// it.
TEST_P(TarDamage, FailsWithParseError) {
    TempDir dir;
    const fs::path path = dir / GetParam().file;
    write_file(path, GetParam().make(good_image()));
    // For a compressed name the written bytes are replaced: the good image is compressed with the
    // matching tool and cut in half, so the only damage is the cut stream.
    if (path.extension() != ".tar") {
        // Compress the damaged tar image with the matching tool, then cut it.
        const std::string tool = path.extension() == ".gz" ? "gzip" : path.extension() == ".zst" ? "zstd" : "xz";
        if (!test::have_tool(tool)) GTEST_SKIP() << tool << " missing";
        write_file(dir / "plain", good_image());
        ASSERT_EQ(run({tool, "-k", "-f", (dir / "plain").native()}).status, 0);
        const std::string packed = test::read_file(dir / ("plain" + path.extension().native()));
        write_file(path, packed.substr(0, packed.size() / 2));
    }
    auto listing = list_entries(path);
    ASSERT_FALSE(listing) << GetParam().label;
    EXPECT_EQ(listing.error().message(), "TAR 엔트리 파싱 실패") << listing.error().describe();
    // A chain of two or more means a cause is attached beneath the parse message.
    EXPECT_GE(listing.error().chain().size(), 2u);
}

// "cut in data" ends 200000 bytes into one.txt's data, and "cut after header" keeps two.txt's
// header but none of its data. The compressed cases return the good image unchanged, and it is
// then replaced by the cut stream.
INSTANTIATE_TEST_SUITE_P(
    Cases, TarDamage,
    ::testing::Values(
        Damage{"cut in data", "cut.tar", [](const std::string& g) { return g.substr(0, 512 + 200'000); }},
        Damage{"cut after header", "cut2.tar", [](const std::string& g) { return g.substr(0, kSecond + 512); }},
        Damage{"letters in size", "letters.tar",
               [](const std::string& g) {
                   std::string s = g;
                   // 'a' to 'd' are not octal digits, and patch_header still recomputes the
                   // checksum, so only the size field is bad.
                   test::patch_header(s, kSecond, 124, "0000000abcd");
                   return s;
               }},
        Damage{"bad checksum of second header", "sum.tar",
               [](const std::string& g) {
                   std::string s = g;
                   // Byte 10 of two.txt's header is zero padding in its name; xor with 0x20 turns
                   // it into a space, and the stored checksum is left as it was.
                   s[kSecond + 10] ^= 0x20;
                   return s;
               }},
        Damage{"not tar at all", "junk.tar", [](const std::string&) { return std::string(2048, 'j'); }},
        Damage{"cut gzip", "cut.tar.gz", [](const std::string& g) { return g; }},
        Damage{"cut xz", "cut.tar.xz", [](const std::string& g) { return g; }},
        Damage{"cut zstd frame", "cut.tar.zst", [](const std::string& g) { return g; }}),
    [](const auto& info) { return std::string(info.param.file).substr(0, std::string(info.param.file).find('.')) +
                                  std::to_string(info.index); });

TEST(TarListingEdges, GzipTrailerIsVerifiedAfterTheLastEntry) {
    if (!test::have_tool("gzip")) GTEST_SKIP() << "gzip missing";
    TempDir dir;
    write_file(dir / "a.tar", good_image());
    ASSERT_EQ(run({"gzip", "-k", (dir / "a.tar").native()}).status, 0);
    std::string packed = test::read_file(dir / "a.tar.gz");
    packed[packed.size() - 8] ^= 0x01;  // the CRC-32 of the member
    write_file(dir / "bad.tar.gz", packed);
    // Listing fails as well, so the trailer check does not depend on extraction alone.
    auto listing = list_entries(dir / "bad.tar.gz");
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().message(), "TAR 엔트리 파싱 실패");
    Progress progress{0};
    auto extracted = extract_archive(dir / "bad.tar.gz", dir / "out", progress);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().message(), "TAR 엔트리 파싱 실패");
}

TEST(TarListingEdges, ListingTwiceGivesEqualLists) {
    TempDir dir;
    write_file(dir / "a.tar", good_image());
    auto first = list_entries(dir / "a.tar");
    auto second = list_entries(dir / "a.tar");
    ASSERT_TRUE(first && second);
    // EntryInfo is compared with ==, so every field must match between the two runs.
    EXPECT_EQ(first->entries, second->entries);
    EXPECT_EQ(first->entries.front().index, 0u);
}

}  // namespace
}  // namespace korvan
