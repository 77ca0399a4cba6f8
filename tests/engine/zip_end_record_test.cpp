#include <gtest/gtest.h>

#include "lib/engine.hpp"
#include "lib/zip/zip_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::read_file;
using test::TempDir;
using test::ZipBuilder;
using test::ZipEndSpec;

std::vector<std::string> names_of(const ArchiveListing& listing) {
    std::vector<std::string> names;
    for (const EntryInfo& entry : listing.entries) names.emplace_back(entry.name);
    return names;
}

zip::Bytes bytes_view(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A count of 0 is read like any other: the directory it claims is read, and
// its records disagree with the count.
TEST(ZipEndRecord, CountOfNoEntriesBesideADirectoryIsRefused) {
    ZipBuilder one;
    one.add({.name = "a.txt", .data = "hello"});
    const std::size_t records = one.bytes().size() - 22 - (30 + 5 + 5);
    const struct {
        const char* what;
        std::uint32_t directory_size;
    } cases[] = {
        {"the directory's own size", static_cast<std::uint32_t>(records)},
        {"a size short of the record", static_cast<std::uint32_t>(records - 4)},
        {"a size of less than a record", 10},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ZipBuilder b = one;
        b.set_end({.count = 0, .directory_size = c.directory_size});
        const fs::path zip = test::write_zip(dir, b);
        auto listed = parse_central_directory(zip);
        ASSERT_FALSE(listed) << c.what << ": listed " << listed->entries.size();
        EXPECT_EQ(listed.error().describe(),
                  "ZIP 파일 파싱 실패: invalid Zip archive: the entry count does not match the central directory")
            << c.what;
        Progress progress{0};
        auto tested = test_zip_archive(zip, progress);
        ASSERT_FALSE(tested) << c.what;
        EXPECT_EQ(tested.error().message(), "ZIP 파일 파싱 실패") << c.what;
        auto extracted = extract_archive(zip, dir / "out", progress);
        ASSERT_FALSE(extracted) << c.what;
        EXPECT_EQ(extracted.error().message(), "ZIP 파일 파싱 실패") << c.what;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.what;
    }
}

// The 20 bytes before the end record can look like a ZIP64 locator when the
// last stored name holds its signature there; such a locator, and one whose
// record is not where it says, leave the classic end record in charge.
TEST(ZipEndRecord, Zip64LocatorThatDoesNotCheckOutFallsBack) {
    std::string zeros;  // offset 0, one disk: the record would be where the first local header is
    test::put_u32(zeros, 0x07064b50);
    zeros += std::string(16, '\0');
    std::string disks;  // what a locator of a split archive would say
    test::put_u32(disks, 0x07064b50);
    test::put_u32(disks, 3);
    test::put_u32(disks, 7);
    test::put_u32(disks, 0);
    test::put_u32(disks, 9);
    std::string fake_record;  // a ZIP64 end record's signature too, of the wrong length
    test::put_u32(fake_record, 0x06064b50);
    fake_record += std::string(52, 'r');
    fake_record += zeros;
    const struct {
        const char* what;
        std::string name_tail;
    } cases[] = {
        {"locator fields of zeros", zeros},
        {"locator naming several disks", disks},
        {"a ZIP64 record signature before the locator", fake_record},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ZipBuilder b;
        b.add({.name = "first.txt", .data = "one"});
        const std::string name = "n" + c.name_tail;
        b.add({.name = name, .data = "two"});
        const fs::path zip = test::write_zip(dir, b);
        auto listed = parse_central_directory(zip);
        ASSERT_TRUE(listed) << c.what << ": " << listed.error().describe();
        EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"first.txt", name})) << c.what;
        Progress progress{0};
        auto tested = test_zip_archive(zip, progress);
        ASSERT_TRUE(tested) << c.what << ": " << tested.error().describe();
        EXPECT_EQ(tested->passed, 2u) << c.what;
    }

    // A locator put between the directory and the end record, its record far past the end.
    ZipBuilder b;
    b.add({.name = "a", .data = "first"});
    b.add({.name = "b", .data = "second"});
    std::string bytes = b.bytes();
    std::string locator;
    test::put_u32(locator, 0x07064b50);
    test::put_u32(locator, 0);
    test::put_u32(locator, 0xFFFF0000);
    test::put_u32(locator, 0xFFFFFFFF);
    test::put_u32(locator, 1);
    bytes.insert(bytes.size() - 22, locator);
    TempDir dir;
    test::write_file(dir / "a.zip", bytes);
    auto listed = parse_central_directory(dir / "a.zip");
    ASSERT_TRUE(listed) << listed.error().describe();
    EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"a", "b"}));
}

// A comment length running past the file is cut at its end, and an end
// record stored inside an entry is not taken for the archive's own.
TEST(ZipEndRecord, CommentRunningPastTheFileIsCut) {
    TempDir dir;
    ZipBuilder b;
    b.add({.name = "FILE", .data = "F"});
    b.set_end({.comment = "abc", .comment_length = 100});
    const std::string bytes = b.bytes();
    auto directory = zip::read_central_directory(bytes_view(bytes));
    ASSERT_TRUE(directory) << directory.error().describe();
    ASSERT_EQ(directory->records.size(), 1u);
    EXPECT_EQ(std::string(directory->comment.begin(), directory->comment.end()), "abc");

    ZipBuilder inner;
    inner.add({.name = "file", .data = "four"});
    ZipBuilder outer;
    outer.add({.name = "nested.zip", .data = inner.bytes()});
    outer.add({.name = "FILE", .data = "F"});
    outer.set_end({.comment_length = 1});
    const fs::path zip = test::write_zip(dir, outer);
    auto listed = parse_central_directory(zip);
    ASSERT_TRUE(listed) << listed.error().describe();
    EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"nested.zip", "FILE"}));
    Progress progress{0};
    auto extracted = extract_archive(zip, dir / "out", progress);
    ASSERT_TRUE(extracted) << extracted.error().describe();
    EXPECT_EQ(read_file(dir / "out/FILE"), "F");
    EXPECT_EQ(read_file(dir / "out/nested.zip"), inner.bytes());
}

}  // namespace
}  // namespace korvan
