#include <gtest/gtest.h>

#include "engine/sevenz_fixture.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

using test::TempDir;

class SevenZipListing : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::have_tool("7zz")) GTEST_SKIP() << "7zz is not installed";
        test::make_sevenz_tree(dir_ / "src");
    }
    fs::path make(const std::string& name, const std::vector<std::string>& switches) {
        return test::make_7z(dir_ / "src", dir_ / name, switches);
    }
    TempDir dir_;
};

struct Variant {
    const char* label;
    std::vector<std::string> switches;
};

class SevenZipVariants : public SevenZipListing, public ::testing::WithParamInterface<Variant> {};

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
        EXPECT_EQ(got.name, want.path == test::kDecomposedName ? test::kComposedName : want.path);
        EXPECT_EQ(got.size, want.size) << want.path;
        EXPECT_EQ(got.crc32, want.crc32) << want.path;
        EXPECT_EQ(got.is_dir, want.is_dir) << want.path;
        EXPECT_EQ(got.method, "7z");
        EXPECT_EQ(got.index, i);
        EXPECT_EQ(got.data_offset, 0u);
        EXPECT_FALSE(got.compressed_size);
        EXPECT_FALSE(got.modified);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SevenZipVariants,
    ::testing::Values(Variant{"Default", {}}, Variant{"Copy", {"-mx=0"}}, Variant{"Solid", {"-ms=on"}},
                      Variant{"NonSolid", {"-ms=off"}}, Variant{"Bcj", {"-mf=BCJ"}},
                      Variant{"Lzma1", {"-m0=LZMA"}}, Variant{"PlainHeader", {"-mhc=off"}},
                      Variant{"Ppmd", {"-m0=PPMd"}}, Variant{"EncryptedData", {"-psecret"}}),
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
    for (const auto& e : listing->entries) by_name[e.name] = e;
    ASSERT_EQ(by_name.size(), 3u);
    EXPECT_EQ(by_name["empty"].size, 0u);
    EXPECT_FALSE(by_name["empty"].crc32);
    EXPECT_FALSE(by_name["empty"].is_dir);
    EXPECT_FALSE(by_name["folder"].size);
    EXPECT_FALSE(by_name["folder"].crc32);
    EXPECT_TRUE(by_name["folder"].is_dir);
    EXPECT_EQ(by_name["ten"].size, 10u);
    EXPECT_EQ(by_name["ten"].crc32, 0xA684C7C6u);
}

TEST_F(SevenZipListing, EncryptedHeaderFails) {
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
    EXPECT_EQ(first->entries, second->entries);
}

}  // namespace
}  // namespace korvan
