/*
 * Compares list_entries on 7z archives built by 7zz, skipping when that tool is absent, with the
 * tool's own listing across compression, solid, filter, method, header and encryption switches.
 * Further cases check empty files and folders, an encrypted header, repeat listings and an empty
 * archive. with_lzma2_header rebuilds a plain header by hand as an LZMA2-encoded one, which must
 * list exactly as the plain original.
 */
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <lzma.h>

#include "engine/sevenz_fixture.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

using test::TempDir;

class SevenZipListing : public ::testing::Test {
protected:
    // Every test gets the same source tree under dir_/src.
    void SetUp() override {
        if (!test::have_tool("7zz")) GTEST_SKIP() << "7zz is not installed";
        test::make_sevenz_tree(dir_ / "src");
    }
    fs::path make(const std::string& name, const std::vector<std::string>& switches) {
        return test::make_7z(dir_ / "src", dir_ / name, switches);
    }
    TempDir dir_;
};

struct SevenZipSwitch {
    const char* label;
    std::vector<std::string> switches;
};

class SevenZipVariants : public SevenZipListing, public ::testing::WithParamInterface<SevenZipSwitch> {};

TEST_P(SevenZipVariants, AgreesWith7zz) {
    const auto archive = make("a.7z", GetParam().switches);
    auto listing = list_entries(archive);
    ASSERT_TRUE(listing) << listing.error().describe();
    EXPECT_EQ(listing->format, ArchiveFormat::SevenZ);
    const auto expected = test::list_with_7zz(archive);
    ASSERT_EQ(listing->entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const EntryInfo& got = listing->entries[i];
        const auto& want = expected[i];
        // The engine reports the decomposed name in composed form, so that one expected path is
        // swapped.
        EXPECT_EQ(got.name, want.path == test::kDecomposedName ? test::kComposedName : want.path);
        EXPECT_EQ(got.size, want.size) << want.path;
        EXPECT_EQ(got.crc32, want.crc32) << want.path;
        EXPECT_EQ(got.is_dir, want.is_dir) << want.path;
        EXPECT_EQ(got.method, EntryMethod::SevenZ);
        EXPECT_EQ(got.index, i);
        // 7z entries carry no data offset, compressed size or modification time in the listing.
        EXPECT_EQ(got.data_offset, 0u);
        EXPECT_FALSE(got.compressed_size);
        EXPECT_FALSE(got.modified);
    }
}

// EncryptedData must still list, since only the data is encrypted and the header stays readable.
INSTANTIATE_TEST_SUITE_P(
    Switches, SevenZipVariants,
    ::testing::Values(SevenZipSwitch{"Default", {}}, SevenZipSwitch{"Copy", {"-mx=0"}}, SevenZipSwitch{"Solid", {"-ms=on"}},
                      SevenZipSwitch{"NonSolid", {"-ms=off"}}, SevenZipSwitch{"Bcj", {"-mf=BCJ"}},
                      SevenZipSwitch{"Lzma1", {"-m0=LZMA"}}, SevenZipSwitch{"PlainHeader", {"-mhc=off"}},
                      SevenZipSwitch{"Ppmd", {"-m0=PPMd"}}, SevenZipSwitch{"EncryptedData", {"-psecret"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SevenZipListing, EmptyFolderAndTenBytes) {
    TempDir src;
    test::write_file(src / "empty", "");
    fs::create_directories(src / "folder");
    test::write_file(src / "ten", "0123456789");
    const auto archive = test::make_7z(src.path(), dir_ / "three.7z", {});
    auto listing = list_entries(archive);
    ASSERT_TRUE(listing) << listing.error().describe();
    std::map<std::string, EntryInfo> by_name;
    for (const auto& e : listing->entries) by_name[std::string(e.name)] = e;
    ASSERT_EQ(by_name.size(), 3u);
    EXPECT_EQ(by_name["empty"].size, 0u);
    // An empty file has size 0 but no CRC; a folder has neither.
    EXPECT_FALSE(by_name["empty"].crc32);
    EXPECT_FALSE(by_name["empty"].is_dir);
    EXPECT_FALSE(by_name["folder"].size);
    EXPECT_FALSE(by_name["folder"].crc32);
    EXPECT_TRUE(by_name["folder"].is_dir);
    EXPECT_EQ(by_name["ten"].size, 10u);
    // The CRC-32 of the ten digits.
    EXPECT_EQ(by_name["ten"].crc32, 0xA684C7C6u);
}

TEST_F(SevenZipListing, EncryptedHeaderFails) {
    // -mhe=on encrypts the header itself, so listing fails with the listing's message.
    const auto archive = make("he.7z", {"-psecret", "-mhe=on"});
    auto listing = list_entries(archive);
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().message(), "7z 파일 열기 실패");
}

TEST_F(SevenZipListing, SameListTwice) {
    const auto archive = make("a.7z", {});
    auto first = list_entries(archive);
    auto second = list_entries(archive);
    ASSERT_TRUE(first && second);
    // Listing has no lasting state: two calls on one archive give equal entries.
    EXPECT_EQ(first->entries, second->entries);
}

// The 9-byte form of the format's NUMBER: 0xFF, then 8 little-endian bytes.
std::string number(std::uint64_t value) {
    std::string out(9, '\xFF');
    test::put_le(out, 1, value, 8);
    return out;
}

// Re-packs a stored header as an LZMA2-encoded header (7zz itself encodes headers with LZMA).
std::string with_lzma2_header(const std::string& archive) {
    // start is where the plain header begins; everything before it is kept unchanged.
    const std::size_t start = test::next_header_start(archive);
    const std::string plain = archive.substr(start);
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 6);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // The 1024 spare bytes leave room for the encoder's overhead on small or incompressible input.
    std::string packed(plain.size() + 1024, '\0');
    std::size_t packed_size = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                               reinterpret_cast<std::uint8_t*>(packed.data()), &packed_size, packed.size()) != LZMA_OK) {
        throw std::runtime_error("LZMA2 encoding failed");
    }
    packed.resize(packed_size);
    std::uint8_t props = 0;
    lzma_filter probe = filters[0];
    // LZMA2's single property byte, derived from the dictionary size, goes into the coder record.
    lzma_properties_encode(&probe, &props);
    std::string crc(4, '\0');
    // CRC of the decoded header, stored in the new header so the decoded bytes can be verified.
    test::put_le(crc, 0, libdeflate_crc32(0, plain.data(), plain.size()), 4);
    // Pack position start - 32 places the new stream right after the existing packed data; each
    // count uses the nine-byte number form, so no shorter encoding has to be chosen.
    const std::string header = "\x17\x06" + number(start - 32) + number(1) + "\x09" + number(packed.size()) +
                               std::string("\x00\x07\x0B\x01\x00\x01\x21\x21\x01", 9) + char(props) + "\x0C" +
                               number(plain.size()) + "\x0A\x01" + crc + std::string("\x00\x00", 2);
    // The old plain header is dropped; the packed stream and the new header take its place.
    std::string out = archive.substr(0, start) + packed + header;
    // The next header now follows the new stream: with start 500 and 80 packed bytes the offset is
    // 500 - 32 + 80 = 548.
    test::put_le(out, 12, start - 32 + packed.size(), 8);
    test::put_le(out, 20, header.size(), 8);
    test::fix_crcs(out);
    return out;
}

TEST_F(SevenZipListing, Lzma2EncodedHeader) {
    // -mhc=off gives a stored header that can be lifted unchanged and used as the reference
    // listing.
    const auto plain = make("plain.7z", {"-mhc=off"});
    test::write_file(dir_ / "lzma2.7z", with_lzma2_header(test::read_file(plain)));
    auto expected = list_entries(plain);
    auto listing = list_entries(dir_ / "lzma2.7z");
    ASSERT_TRUE(expected && listing) << (listing ? expected.error() : listing.error()).describe();
    EXPECT_EQ(listing->entries, expected->entries);
}

TEST_F(SevenZipListing, EmptyArchiveListsNothing) {
    // -x!* excludes every item, so the archive has no entries.
    const auto archive = make("none.7z", {"-x!*"});
    auto listing = list_entries(archive);
    ASSERT_TRUE(listing) << listing.error().describe();
    EXPECT_TRUE(listing->entries.empty());
}

}  // namespace
}  // namespace korvan
