/*
 * Checks that deflated entries of about 12 MiB give the same results through extract_archive,
 * test_zip_archive and extract_entry_to_memory. The first test builds one large entry at a time,
 * good or damaged, and compares the three calls' results and messages. The second mixes large and
 * small entries in one archive and checks that output, test results and error order follow the
 * central directory.
 */
#include <gtest/gtest.h>

#include "lib/engine.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

// Deflated entries past the one-thread size are decoded on several threads
// by extraction, test and one-entry reads; their checks stay those of the
// small entries.
namespace korvan {
namespace {

using test::TempDir;
using test::ZipBuilder;
using test::ZipEntrySpec;

std::string large_text() {
    std::string text;
    // 12u << 20 is 12,582,912 bytes; the text stops at the first piece that reaches that size, so
    // it is at least that long.
    for (std::uint64_t i = 0; text.size() < (12u << 20); ++i) {
        text += "line ";
        text += std::to_string(i * 2654435761u % 1000003);
        text += i % 7 == 0 ? '\n' : ' ';
    }
    return text;
}

struct LargeCase {
    const char* name;
    ZipEntrySpec spec;
    const char* error;  // extraction's and the read's message; nothing when good
};

TEST(ZipLargeEntry, ExtractTestAndReadAgreeWithTheRecord) {
    const std::string text = large_text();
    const std::string deflated = test::raw_deflate(text);
    ZipEntrySpec bad_crc{.name = "big.txt", .data = text, .method = 8};
    bad_crc.crc = test::crc32_of(text) ^ 1;
    ZipEntrySpec longer{.name = "big.txt", .data = text, .method = 8};
    // Ten bytes fewer than the stream really decodes to, so the decoded data runs past the
    // recorded size.
    longer.size = static_cast<std::uint32_t>(text.size() - 10);
    ZipEntrySpec shorter{.name = "big.txt", .data = text, .method = 8};
    // Ten bytes more than the stream gives, so the stream ends before the recorded size is
    // reached.
    shorter.size = static_cast<std::uint32_t>(text.size() + 10);
    ZipEntrySpec cut{.name = "big.txt", .data = text, .method = 8};
    cut.stored_bytes = deflated.substr(0, deflated.size() / 2);
    cut.crc = test::crc32_of(text);
    // CRC and size are those of the whole text, so only the missing half of the stream can make
    // this case fail.
    cut.size = static_cast<std::uint32_t>(text.size());
    const LargeCase cases[] = {
        {"good", {.name = "big.txt", .data = text, .method = 8}, nullptr},
        {"stored", {.name = "big.txt", .data = text, .method = 0}, nullptr},
        {"bad CRC", bad_crc, "Invalid checksum"},
        {"longer than recorded", longer, "inflate 실패"},
        {"shorter than recorded", shorter, "inflate 실패"},
        {"cut short", cut, "inflate 실패"},
    };
    for (const LargeCase& c : cases) {
        TempDir dir;
        ZipBuilder builder;
        builder.add(c.spec);
        test::write_file(dir / "t.zip", builder.bytes());
        Progress progress{0};
        auto extracted = extract_archive(dir / "t.zip", dir / "out", progress);
        auto tested = test_zip_archive(dir / "t.zip", progress);
        // Reads entry 0 into memory with a 1 GiB cap, which is larger than the text, so the cap is
        // not the cause of any failure.
        auto read = extract_entry_to_memory(dir / "t.zip", 0, std::uint64_t(1) << 30);
        if (c.error == nullptr) {
            ASSERT_TRUE(extracted) << c.name << ": " << extracted.error().message();
            EXPECT_TRUE(test::read_file(dir / "out/big.txt") == text) << c.name;
            ASSERT_TRUE(tested) << c.name;
            EXPECT_EQ(tested->passed, 1u) << c.name;
            ASSERT_TRUE(read) << c.name;
            EXPECT_TRUE(std::string(read->begin(), read->end()) == text) << c.name;
            continue;
        }
        ASSERT_FALSE(extracted) << c.name;
        EXPECT_EQ(extracted.error().message(), c.error) << c.name;
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().message(), c.error) << c.name;
        // With a bad CRC the data still decodes fully, so test_zip_archive runs and reports the
        // CRC it computed from the real text.
        if (std::string_view(c.error) == "Invalid checksum") {
            ASSERT_TRUE(tested) << c.name;
            ASSERT_EQ(tested->failed, 1u) << c.name;
            EXPECT_EQ(tested->entries[0].actual_crc, test::crc32_of(text)) << c.name;
        } else {
            // A stream that fails to decode makes test_zip_archive fail as a whole rather than
            // report one entry as failed.
            EXPECT_FALSE(tested) << c.name;
        }
    }
}

// Large entries run on the whole pool one at a time before the others; a
// mix of large and small entries still comes out whole, and a bad large one
// is reported where the directory has it.
TEST(ZipLargeEntry, LargeEntriesAmongSmallOnesComeOutWhole) {
    const std::string text = large_text();
    // The text turned by a third: the same length and style, but different bytes and a different
    // CRC-32 from big-a.
    const std::string other = text.substr(text.size() / 3) + text.substr(0, text.size() / 3);
    std::vector<ZipEntrySpec> specs;
    for (int i = 0; i < 24; ++i) {
        const std::string name = "small/f" + std::to_string(i) + ".txt";
        // Slice i starts at i * 4099 and is 1000 + i * 37 bytes long, so i = 23 takes 1,851 bytes
        // from offset 94,277; every third slice is stored.
        specs.push_back({.name = name, .data = text.substr(std::size_t(i) * 4099, 1000 + std::size_t(i) * 37),
                         .method = std::uint16_t(i % 3 == 0 ? 0 : 8)});
        // Three large entries go between the small ones, giving 27 entries in all, in this order
        // in the directory.
        if (i == 5) specs.push_back({.name = "big-a.txt", .data = text, .method = 8});
        if (i == 11) specs.push_back({.name = "big-stored.txt", .data = other, .method = 0});
        if (i == 17) specs.push_back({.name = "big-b.txt", .data = other, .method = 8});
    }
    for (const bool damaged : {false, true}) {
        TempDir dir;
        ZipBuilder builder;
        // Each spec is copied, so changing the CRC for the damaged run leaves specs unchanged for
        // the checks below.
        for (ZipEntrySpec spec : specs) {
            if (damaged && spec.name == "big-b.txt") spec.crc = test::crc32_of(spec.data) ^ 1;
            builder.add(spec);
        }
        test::write_file(dir / "t.zip", builder.bytes());
        Progress progress{0};
        auto extracted = extract_archive(dir / "t.zip", dir / "out", progress);
        auto tested = test_zip_archive(dir / "t.zip", progress);
        ASSERT_TRUE(tested) << tested.error().message();
        ASSERT_EQ(tested->entries.size(), specs.size());
        for (std::size_t i = 0; i < specs.size(); ++i) {
            EXPECT_EQ(tested->entries[i].name, specs[i].name);
            // Test results come in directory order, and only big-b is marked bad in the damaged
            // run.
            EXPECT_EQ(tested->entries[i].ok, !damaged || specs[i].name != "big-b.txt") << specs[i].name;
        }
        if (damaged) {
            ASSERT_FALSE(extracted);
            // Extraction stops with the CRC error of big-b, even though small entries follow it in
            // the directory.
            EXPECT_EQ(extracted.error().message(), "Invalid checksum");
            continue;
        }
        ASSERT_TRUE(extracted) << extracted.error().message();
        for (const ZipEntrySpec& spec : specs) {
            EXPECT_TRUE(test::read_file(dir / "out" / spec.name) == spec.data) << spec.name;
        }
    }
}

}  // namespace
}  // namespace korvan
