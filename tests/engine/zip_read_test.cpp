/*
 * Reads entry data back out of archives made by ZipBuilder, zip or 7zz. Whole entries go into
 * memory, EntryStream is pulled in caller-sized pieces, a sink is pushed bounded pieces and a
 * prefix is read up to a limit, and test_zip_archive checks a whole archive. Method codes 0, 8, 12
 * and 93 must round-trip. Altered CRC-32s, cut or garbled data, unknown methods, encryption,
 * indices past the end and non-ZIP files must fail with fixed messages. The CRC-32 is compared
 * only once an entry is read to its end, and a size claimed by a bomb must not drive allocation.
 */
#include <gtest/gtest.h>

#include "lib/engine.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::TempDir;
using test::ZipBuilder;
using test::ZipEntrySpec;
using test::write_zip;

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string sample_lines(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += "line ";
        text += std::to_string(i * 2654435761u % 100000);
        text += '\n';
    }
    text.resize(size);
    return text;
}

TEST(ZipEntryToMemory, EveryMethodGivesTheStoredBytes) {
    TempDir dir;
    const std::string text = sample_lines(300'000);
    ZipBuilder b;
    // Entries 0 to 3 hold the same text under codes 0, 8, 12 and 93: stored, deflate, bzip2 and
    // zstd.
    for (std::uint16_t method : {0, 8, 12, 93}) b.add({.name = std::to_string(method) + ".bin", .data = text, .method = method});
    b.add({.name = "empty", .method = 8});
    b.add({.name = "folder/"});
    const fs::path zip = write_zip(dir, b);
    for (std::size_t i = 0; i < 4; ++i) {
        auto bytes = extract_entry_to_memory(zip, i);
        ASSERT_TRUE(bytes) << i << ": " << bytes.error().describe();
        EXPECT_EQ(as_text(*bytes), text) << i;
        // A second extraction of the same index must give identical bytes.
        EXPECT_EQ(*extract_entry_to_memory(zip, i), *bytes);
    }
    // Index 4 is an empty deflated file and 5 a folder; both give zero bytes, not an error.
    EXPECT_TRUE(extract_entry_to_memory(zip, 4)->empty());
    EXPECT_TRUE(extract_entry_to_memory(zip, 5)->empty());
}

TEST(ZipEntryToMemory, ToolMadeArchiveWithStubAndDataDescriptors) {
    if (!test::have_tool("zip")) GTEST_SKIP();
    TempDir dir;
    const std::string text = sample_lines(100'000);
    test::write_file(dir / "a.txt", text);
    // zip writes to standard output for "-", and the 5-byte 'stub!' prefix shifts everything
    // behind it.
    ASSERT_EQ(test::run({"sh", "-c", "zip -q - a.txt > s.zip && { printf 'stub!'; cat s.zip; } > t.zip"}, dir.path()).status, 0);
    auto bytes = extract_entry_to_memory(dir / "t.zip", 0);
    ASSERT_TRUE(bytes) << bytes.error().describe();
    EXPECT_EQ(as_text(*bytes), text);
}

struct FailCase {
    const char* what;
    ZipEntrySpec spec;
    std::string message;
};

TEST(ZipEntryToMemory, RefusesBadEntries) {
    const std::string text = sample_lines(5000);
    // XOR with 1 flips only the lowest bit of the true CRC-32.
    const std::uint32_t wrong_crc = test::crc32_of(text) ^ 1;
    // Against 5000 bytes of text, a recorded size of 100 is too small and 6000 too large. Deflate
    // fails with the same message both ways, while zstd names the too-long case.
    const FailCase cases[] = {
        {"crc altered, stored", {.name = "a", .data = text, .crc = wrong_crc}, "Invalid checksum"},
        {"crc altered, deflate", {.name = "a", .data = text, .method = 8, .crc = wrong_crc}, "Invalid checksum"},
        {"crc altered, zstd", {.name = "a", .data = text, .method = 93, .crc = wrong_crc}, "Invalid checksum"},
        {"traditional encryption", {.name = "a", .data = text, .flags = 1},
         "unsupported Zip archive: Password required to decrypt file"},
        {"unknown method", {.name = "a", .data = text, .method = 14},
         "unsupported Zip archive: Compression method not supported: LZMA (method 14) in a"},
        {"data longer than recorded", {.name = "a", .data = text, .method = 8, .size = 100}, "inflate 실패"},
        {"data shorter than recorded", {.name = "a", .data = text, .method = 8, .size = 6000}, "inflate 실패"},
        {"zstd data longer than recorded", {.name = "a", .data = text, .method = 93, .size = 100},
         "invalid Zip archive: entry data is longer than its recorded size"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ZipBuilder b;
        b.add(c.spec);
        auto bytes = extract_entry_to_memory(write_zip(dir, b), 0);
        ASSERT_FALSE(bytes) << c.what;
        EXPECT_EQ(bytes.error().message(), c.message) << c.what << ": " << bytes.error().describe();
    }
}

TEST(ZipEntryToMemory, DamagedAndCutData) {
    TempDir dir;
    const std::string text = sample_lines(200'000);
    const std::string deflated = test::raw_deflate(text);
    const std::string zstd = test::zstd_compress(text);
    const struct {
        std::uint16_t method;
        std::string stored;
        std::string message;
    } cases[] = {
        {8, deflated.substr(0, deflated.size() / 2), "inflate 실패"},
        {8, std::string(5000, '\xFF'), "inflate 실패"},
        {93, zstd.substr(0, zstd.size() - 5), "incomplete frame"},
        {12, test::bzip2_compress(text).substr(0, 1000), "bzip2 해제 실패"},
    };
    for (const auto& c : cases) {
        ZipBuilder b;
        // stored_bytes supplies the payload: half a deflate stream, 5000 bytes of 0xFF, a zstd
        // frame lacking its last 5 bytes, or the first 1000 bytes of a bzip2 stream.
        b.add({.name = "a", .data = text, .method = c.method, .stored_bytes = c.stored});
        auto bytes = extract_entry_to_memory(write_zip(dir, b), 0);
        ASSERT_FALSE(bytes) << c.message;
        EXPECT_EQ(bytes.error().message(), c.message) << bytes.error().describe();
    }

}

TEST(ZipEntryToMemory, IndexAndFormatErrors) {
    TempDir dir;
    ZipBuilder b;
    b.add({.name = "a", .data = "x"});
    const fs::path zip = write_zip(dir, b);
    auto past = extract_entry_to_memory(zip, 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().message(), "specified file not found in archive");

    // The file starts with the gzip signature, yet extracting from it reports an invalid ZIP, not
    // another format.
    test::write_file(dir / "x.tar.gz", std::string("\x1F\x8B\x08\x00", 4) + std::string(100, '\0'));
    auto not_zip = extract_entry_to_memory(dir / "x.tar.gz", 0);
    ASSERT_FALSE(not_zip);
    EXPECT_TRUE(not_zip.error().message().starts_with("invalid Zip archive: ")) << not_zip.error().message();
}

TEST(ZipEntryToMemory, LimitStopsBeforeAllocating) {
    TempDir dir;
    ZipBuilder b;
    b.add({.name = "big", .data = std::string(100'000, 'a'), .method = 8});
    // A bomb: tiny data claiming 4 GiB - 1.
    b.add({.name = "bomb", .data = "abc", .method = 8, .size = 0xFFFFFFFE});
    const fs::path zip = write_zip(dir, b);
    // The third argument caps the output: 50,000 is below the entry's 100,000 bytes and refused,
    // while exactly 100,000 is allowed.
    auto limited = extract_entry_to_memory(zip, 0, 50'000);
    ASSERT_FALSE(limited);
    EXPECT_TRUE(extract_entry_to_memory(zip, 0, 100'000));
    // Without a cap, the bomb's 3 bytes of data cannot fill the claimed size, and the call ends
    // with an inflate error.
    auto bomb = extract_entry_to_memory(zip, 1);
    ASSERT_FALSE(bomb);
    EXPECT_EQ(bomb.error().message(), "inflate 실패");
}

TEST(ZipEntryToMemory, AesEntryNeedsAPassword) {
    if (!test::have_tool("7zz")) GTEST_SKIP();
    TempDir dir;
    test::write_file(dir / "a.txt", "secret");
    // 7zz writes an AES-256 entry with password PW; without a password, extraction reports that
    // one is required.
    ASSERT_EQ(test::run({"7zz", "a", "-tzip", "-pPW", "-mem=AES256", "-bd", "t.zip", "a.txt"}, dir.path()).status, 0);
    auto bytes = extract_entry_to_memory(dir / "t.zip", 0);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message(), "unsupported Zip archive: Password required to decrypt file");
}

// Reads in awkward pieces, as a caller writing a file might.
Result<std::string> read_in_pieces(EntryStream& stream, std::size_t piece) {
    std::string out;
    std::vector<std::uint8_t> buffer(piece);
    for (;;) {
        // Returns any read error as is and stops at the first zero-length read, so a checksum
        // error found at the end surfaces here.
        auto n = stream.read(buffer);
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) return out;
        out.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
}

TEST(ZipEntryStream, GivesTheBytesInPiecesAndChecksThemAtTheEnd) {
    TempDir dir;
    const std::string text = sample_lines(200'000);
    ZipBuilder b;
    // Indices 0 to 3 use the four methods, 4 is a folder, 5 is deflate with a wrong CRC-32, and 6
    // is one past the end.
    for (std::uint16_t method : {0, 8, 12, 93}) b.add({.name = std::to_string(method), .data = text, .method = method});
    b.add({.name = "folder/"});
    b.add({.name = "bad", .data = text, .method = 8, .crc = test::crc32_of(text) ^ 1});
    const fs::path zip = write_zip(dir, b);
    for (std::size_t i = 0; i < 4; ++i) {
        auto stream = EntryStream::open(zip, i);
        ASSERT_TRUE(stream) << i;
        EXPECT_EQ(stream->recorded_size(), text.size());
        // Piece sizes 7 + i × 4096 give 7, 4,103, 8,199 and 12,295 bytes.
        auto bytes = read_in_pieces(*stream, 7 + i * 4096);
        ASSERT_TRUE(bytes) << i << ": " << bytes.error().describe();
        EXPECT_EQ(*bytes, text) << i;
    }
    auto folder = EntryStream::open(zip, 4);
    ASSERT_TRUE(folder);
    EXPECT_EQ(read_in_pieces(*folder, 64).value(), "");

    auto bad = EntryStream::open(zip, 5);
    ASSERT_TRUE(bad) << "the CRC-32 is known only at the end";
    auto read = read_in_pieces(*bad, 4096);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "Invalid checksum");

    auto past = EntryStream::open(zip, 6);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().message(), "specified file not found in archive");
    // A file that is not a ZIP cannot be opened as a stream.
    test::write_file(dir / "x.7z", "7z\xBC\xAF\x27\x1C not really");
    EXPECT_FALSE(EntryStream::open(dir / "x.7z", 0));
}

// The streaming read hands over the same bytes in bounded pieces, checks the
// CRC-32 at the end and passes a sink's own error back unchanged.
TEST(ZipEntryToSink, StreamsInBoundedPiecesAndStopsOnErrors) {
    TempDir dir;
    // 3,500,000 bytes exceed the 1 MiB (1,048,576-byte) cap on a piece, so the entry must arrive
    // in at least four pieces.
    const std::string text = sample_lines(3'500'000);
    ZipBuilder b;
    b.add({.name = "big.txt", .data = text, .method = 8});
    b.add({.name = "bad.txt", .data = text, .method = 93, .crc = test::crc32_of(text) ^ 1});
    b.add({.name = "folder/"});
    const fs::path zip = write_zip(dir, b);

    std::string got;
    std::size_t largest = 0;
    auto read = extract_entry_to_sink(zip, 0, [&](std::span<const std::uint8_t> piece) -> Result<void> {
        got.append(piece.begin(), piece.end());
        largest = std::max(largest, piece.size());
        return {};
    });
    ASSERT_TRUE(read) << read.error().describe();
    EXPECT_EQ(got, text);
    EXPECT_LE(largest, std::size_t(1) << 20);

    // The zstd entry's wrong CRC-32 is reported only after every piece has been accepted.
    auto bad = extract_entry_to_sink(zip, 1, [](std::span<const std::uint8_t>) -> Result<void> { return {}; });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Invalid checksum");

    // The sink's own error is returned as is, not replaced by a decoder or checksum message.
    auto refused = extract_entry_to_sink(zip, 0, [](std::span<const std::uint8_t>) -> Result<void> {
        return fail("disk full");
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "disk full");

    bool called = false;
    // A folder succeeds without calling the sink at all.
    EXPECT_TRUE(extract_entry_to_sink(zip, 2, [&](std::span<const std::uint8_t>) -> Result<void> {
        called = true;
        return {};
    }));
    EXPECT_FALSE(called);
    auto past = extract_entry_to_sink(zip, 3, [](std::span<const std::uint8_t>) -> Result<void> { return {}; });
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().message(), "specified file not found in archive");
}

TEST(ZipEntryPrefix, ReadsOnlyTheStartAndVerifiesWholeEntries) {
    TempDir dir;
    const std::string text = sample_lines(300'000);
    ZipBuilder b;
    b.add({.name = "deflated", .data = text, .method = 8});
    b.add({.name = "zstd", .data = text, .method = 93});
    b.add({.name = "bad-crc", .data = text, .method = 8, .crc = test::crc32_of(text) ^ 1});
    b.add({.name = "folder/"});
    const fs::path zip = write_zip(dir, b);
    const struct {
        std::size_t index;
        std::size_t max_bytes;
        std::size_t expected;
    } cases[] = {{0, 1000, 1000}, {1, 299'999, 299'999}, {0, 300'001, 300'000}, {1, 10'000'000, 300'000},
                 {2, 1000, 1000}};
    // Prefixes shorter than the entry come back as asked, and any max_bytes of 300,000 or more
    // stops at the entry's end. Entry 2's wrong CRC-32 goes unnoticed when only 1000 bytes are
    // read.
    for (const auto& c : cases) {
        auto prefix = read_entry_prefix(zip, c.index, c.max_bytes);
        ASSERT_TRUE(prefix) << c.index << " " << c.max_bytes << ": " << prefix.error().describe();
        EXPECT_EQ(as_text(prefix->data), text.substr(0, c.expected)) << c.index << " " << c.max_bytes;
        EXPECT_EQ(prefix->total_size, text.size());
    }
    // 300,001 reaches past the 300,000-byte end, so the whole entry is read and its CRC-32
    // compared.
    auto whole_bad = read_entry_prefix(zip, 2, 300'001);
    ASSERT_FALSE(whole_bad) << "read to its end, the entry's checksum is compared";
    EXPECT_EQ(whole_bad.error().message(), "Invalid checksum");
    auto folder = read_entry_prefix(zip, 3, 100);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->data.empty());
    EXPECT_EQ(read_entry_prefix(zip, 4, 100).error().message(), "specified file not found in archive");
}

TEST(ZipEntryPrefix, BombClaimingGigabytesAllocatesOnlyWhatIsAsked) {
    TempDir dir;
    ZipBuilder b;
    // 5,000,000 bytes whose recorded size claims 0xFFFFFFFE, which is 4,294,967,294.
    b.add({.name = "bomb", .data = std::string(5'000'000, 'a'), .method = 8, .size = 0xFFFFFFFE});
    auto prefix = read_entry_prefix(write_zip(dir, b), 0, 1'000'000);
    ASSERT_TRUE(prefix) << prefix.error().describe();
    EXPECT_EQ(prefix->data.size(), 1'000'000u);
    // Capacity stays within the 1,000,000 bytes asked for, not the claim, while total_size still
    // reports the claimed size.
    EXPECT_LE(prefix->data.capacity(), 1'000'000u);
    EXPECT_EQ(prefix->total_size, 0xFFFFFFFEu);
}

TEST(ZipIntegrityTest, CountsFoldersAndReportsMismatches) {
    TempDir dir;
    const std::string big = sample_lines(600'000);
    ZipBuilder b;
    b.add({.name = "d/"});
    b.add({.name = "d/one.txt", .data = "one", .method = 8});
    b.add({.name = "two.txt", .data = "two two", .crc = 0x12345678});
    // These raw name bytes must come back as the UTF-8 name checked below.
    b.add({.name = "\xC7\xD1\xB1\xDB.txt", .data = big, .method = 8});
    b.add({.name = "big-bad", .data = big, .method = 12, .crc = 0xDEADBEEF});
    Progress progress{0};
    auto result = test_zip_archive(write_zip(dir, b), progress);
    ASSERT_TRUE(result) << result.error().describe();
    // Progress counts all five entries including the folder, while tested counts the four files.
    // two.txt and big-bad fail their CRC-32, leaving 2 passed and 2 failed.
    EXPECT_EQ(progress.load(), 5u);
    EXPECT_EQ(result->tested, 4u);
    EXPECT_EQ(result->passed, 2u);
    EXPECT_EQ(result->failed, 2u);
    ASSERT_EQ(result->entries.size(), 4u);
    EXPECT_EQ(result->entries[0].name, "d/one.txt");
    EXPECT_TRUE(result->entries[0].ok);
    EXPECT_EQ(result->entries[1].name, "two.txt");
    EXPECT_FALSE(result->entries[1].ok);
    EXPECT_EQ(result->entries[1].expected_crc, 0x12345678u);
    EXPECT_EQ(result->entries[1].actual_crc, test::crc32_of("two two"));
    EXPECT_EQ(result->entries[2].name, "한글.txt");
    EXPECT_TRUE(result->entries[2].ok);
    EXPECT_FALSE(result->entries[3].ok);
    // actual_crc is the CRC-32 of the decoded data even when it differs from the recorded one.
    EXPECT_EQ(result->entries[3].actual_crc, test::crc32_of(big));
    EXPECT_GE(result->elapsed_secs, 0.0);
}

TEST(ZipIntegrityTest, LargeDeflatedEntries) {
    TempDir dir;
    const std::string big = sample_lines(9'000'000);
    ZipBuilder b;
    b.add({.name = "good", .data = big, .method = 8});
    b.add({.name = "bad", .data = big, .method = 8, .crc = 1});
    Progress progress{0};
    auto result = test_zip_archive(write_zip(dir, b), progress);
    ASSERT_TRUE(result) << result.error().describe();
    ASSERT_EQ(result->entries.size(), 2u);
    EXPECT_TRUE(result->entries[0].ok);
    EXPECT_FALSE(result->entries[1].ok);
    EXPECT_EQ(result->entries[1].actual_crc, test::crc32_of(big));
}

TEST(ZipIntegrityTest, EmptyArchiveAndFailures) {
    TempDir dir;
    Progress progress{0};
    auto empty = test_zip_archive(write_zip(dir, ZipBuilder{}), progress);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->tested, 0u);
    EXPECT_TRUE(empty->entries.empty());

    ZipBuilder encrypted;
    encrypted.add({.name = "a", .data = "x"});
    // One encrypted entry makes the whole test fail with an error, rather than being counted as a
    // failed entry.
    encrypted.add({.name = "b", .data = "x", .flags = 1});
    auto refused = test_zip_archive(write_zip(dir, encrypted), progress);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "엔트리 읽기 실패");

    test::write_file(dir / "x.zip", "not a zip");
    auto parse = test_zip_archive(dir / "x.zip", progress);
    ASSERT_FALSE(parse);
    EXPECT_EQ(parse.error().message(), "ZIP 파일 파싱 실패");

    ZipBuilder damaged;
    // Undecodable deflate data likewise aborts with the decoder's message, whereas a CRC-32
    // mismatch is only counted.
    damaged.add({.name = "a", .data = "text", .method = 8, .stored_bytes = std::string(5000, '\xFF')});
    test::write_file(dir / "d.zip", damaged.bytes());
    auto decoder = test_zip_archive(dir / "d.zip", progress);
    ASSERT_FALSE(decoder);
    EXPECT_EQ(decoder.error().message(), "inflate 실패");
}

// Only ZIP archives are tested: a good archive of another format is said to
// be one, never reported as a ZIP that failed to parse, nor tested by a ZIP
// stored inside it; a file of no known format is said to be that.
TEST(ZipIntegrityTest, OtherFormatsAreNamedNotCalledBroken) {
    if (!test::have_tool("7zz")) GTEST_SKIP() << "7zz missing";
    TempDir dir;
    test::write_file(dir / "in/a.txt", "hello");
    ASSERT_EQ(test::run({"7zz", "a", "-tzip", "-bd", "-bso0", "inner.zip", "in/a.txt"}, dir.path()).status, 0);
    test::write_file(dir / "junk.bin", std::string(3000, '\x5A'));
    // The refusal names the format that was detected.
    const auto not_tested = [](std::string format) {
        return "Test not supported for " + format + " format: only ZIP archives are tested";
    };
    const struct {
        const char* name;
        std::vector<std::string> make;  // empty: written above
        std::string message;
    } cases[] = {
        {"a.7z", {"7zz", "a", "-bd", "-bso0", "a.7z", "in/a.txt"}, not_tested("SevenZ")},
        {"a.tar", {"tar", "-cf", "a.tar", "in"}, not_tested("Tar")},
        {"a.tar.gz", {"tar", "-czf", "a.tar.gz", "in"}, not_tested("TarGz")},
        {"plain", {"tar", "-cjf", "plain", "in"}, not_tested("TarBz2")},  // known by its bytes, not its name
        {"zip.tar", {"tar", "-cf", "zip.tar", "inner.zip"}, not_tested("Tar")},
        {"zip.7z", {"7zz", "a", "-mx0", "-bd", "-bso0", "zip.7z", "inner.zip"}, not_tested("SevenZ")},
        {"junk.bin", {}, "지원하지 않는 아카이브 형식: " + (dir / "junk.bin").native()},
    };
    // Cases run in order in one folder: the tar and 7zz commands archive in or inner.zip made
    // above, and a case with no command uses the file already written.
    for (const auto& c : cases) {
        if (!c.make.empty()) {
            ASSERT_EQ(test::run(c.make, dir.path()).status, 0) << c.name;
        }
        Progress progress{0};
        auto tested = test_zip_archive(dir / c.name, progress);
        ASSERT_FALSE(tested) << c.name;
        EXPECT_EQ(tested.error().message(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace korvan
