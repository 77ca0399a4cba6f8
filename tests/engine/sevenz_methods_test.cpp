// 7z coder chains and header forms beyond the common ones: what libarchive
// decodes is extracted; what it does not is refused naming the filter or the
// header record, under the usual outer text.
#include <gtest/gtest.h>

#include "engine/sevenz_fixture.hpp"
#include "lib/engine.hpp"

namespace korvan::test {
namespace {

// The outer message that every refused or failed 7z extraction carries; the cause appears after
// it, and only in describe().
constexpr const char* kFailed = "7z 해제 실패";

// Each test starts from one text file of 2000 numbered lines under src. archive() packs that
// folder into a.7z with the given 7zz switches, and extract() unpacks a.7z into out. A test that
// rewrites a.7z between the two calls therefore extracts the rewritten bytes.
class SevenZipMethods : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip happens before any archive is made, so a machine without 7zz reports the test
        // as skipped, not failed.
        if (!have_tool("7zz")) GTEST_SKIP() << "7zz is not installed";
        std::string text;
        for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
        write_file(dir_ / "src/text.txt", text);
    }
    fs::path archive(const std::vector<std::string>& switches) {
        return make_7z(dir_ / "src", dir_ / "a.7z", switches);
    }
    Result<ArchiveFormat> extract() {
        Progress progress{0};
        return extract_archive(dir_ / "a.7z", dir_ / "out", progress);
    }
    TempDir dir_;
};

// The 7zz switches for one coder chain, and the cause text expected after "text.txt: ", or null
// when the chain must extract.
struct Chain {
    std::vector<std::string> switches;
    const char* refusal;  // null: extracted
};

class SevenZipChains : public SevenZipMethods, public ::testing::WithParamInterface<Chain> {};

// A refused chain must name its cause exactly after the file name, and out/text.txt must not
// exist, so a refusal may not leave partial output behind.
TEST_P(SevenZipChains, ExtractOrNameWhatIsNotDecoded) {
    archive(GetParam().switches);
    auto result = extract();
    if (!GetParam().refusal) {
        ASSERT_TRUE(result) << result.error().describe();
        EXPECT_EQ(read_file(dir_ / "out/text.txt"), read_file(dir_ / "src/text.txt"));
        return;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), kFailed);
    EXPECT_EQ(result.error().describe(), std::string(kFailed) + ": text.txt: " + GetParam().refusal);
    EXPECT_FALSE(fs::exists(dir_ / "out/text.txt"));
}

// Five chains must extract and four must be refused; the RISCV refusal names the method and the
// whole coder list, rather than a filter and the coder before it.
INSTANTIATE_TEST_SUITE_P(
    Filters, SevenZipChains,
    ::testing::Values(Chain{{"-m0=LZMA2", "-mf=ARM"}, nullptr}, Chain{{"-m0=LZMA2", "-mf=SPARC"}, nullptr},
                      Chain{{"-m0=LZMA", "-mf=Delta:4"}, nullptr}, Chain{{"-m0=Copy", "-mf=BCJ"}, nullptr},
                      Chain{{"-m0=PPMd", "-mf=BCJ2"}, nullptr},
                      Chain{{"-m0=Copy", "-mf=ARMT"}, "the ARMT filter after Copy is not decoded here"},
                      Chain{{"-m0=LZMA", "-mf=PPC"}, "the PPC filter after LZMA is not decoded here"},
                      Chain{{"-m0=PPMd", "-mf=BCJ"}, "the BCJ filter after PPMd is not decoded here"},
                      Chain{{"-m0=LZMA2", "-mf=RISCV"}, "the RISCV method is not decoded here (LZMA2, RISCV)"}));

// A 7z variable-length NUMBER below 2^21.
std::string header_number(std::size_t value) {
    // The top bits of the first byte mark one, two or three bytes, and the high bits of the value
    // go in that byte with the rest low byte first: 0x1234 gives 0x92 0x34, and 0x12345 gives 0xC1
    // 0x45 0x23. A value of 2^21 or more would spill into the marker bits.
    if (value < 0x80) return std::string(1, static_cast<char>(value));
    if (value < 0x4000) return {static_cast<char>(0x80 | (value >> 8)), static_cast<char>(value & 0xFF)};
    return {static_cast<char>(0xC0 | (value >> 16)), static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// The plain header of `bytes` moved into the packed area and described by an
// encoded header whose one coder is Copy with an empty method id.
std::string with_copied_header(const std::string& bytes) {
    // The original header bytes stay where they are and serve as the packed stream. The encoded
    // header gives their position as start - 32, counted from the end of the 32-byte start header,
    // and their size as header.size().
    const std::size_t start = next_header_start(bytes);
    const std::string header = bytes.substr(start);
    const std::string encoded = "\x17\x06" + header_number(start - 32) + "\x01\x09" + header_number(header.size()) +
                                std::string("\x00\x07\x0B\x01\x00\x01\x00\x0C", 8) + header_number(header.size()) +
                                std::string("\x00\x00", 2);
    std::string out = bytes + encoded;
    // The fields at offsets 12 and 20 are pointed at the appended encoded header: its distance
    // from byte 32 is out.size() - 32 - encoded.size(), and its length is encoded.size(). fix_crcs
    // runs only after both fields are written.
    put_le(out, 12, out.size() - 32 - encoded.size(), 8);
    put_le(out, 20, encoded.size(), 8);
    fix_crcs(out);
    return out;
}

TEST_F(SevenZipMethods, EncodedHeaderWithAnEmptyCopyIdIsRead) {
    const auto plain = read_file(archive({"-mhc=off", "-mx=0"}));
    write_file(dir_ / "a.7z", with_copied_header(plain));
    // Listing must already read the encoded header and find the one entry before extraction is
    // tried.
    auto listing = list_entries(dir_ / "a.7z");
    ASSERT_TRUE(listing) << listing.error().describe();
    ASSERT_EQ(listing->entries.size(), 1u);
    EXPECT_EQ(listing->entries[0].name, "text.txt");
    auto result = extract();
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(read_file(dir_ / "out/text.txt"), read_file(dir_ / "src/text.txt"));
}

TEST_F(SevenZipMethods, ArchivePropertiesListAndNameTheRecordWhenNotExtracted) {
    auto bytes = read_file(archive({"-mhc=off", "-mx=0"}));
    // A property of type 0x19 holding two zero bytes, which libarchive reads as the end of the list.
    bytes.insert(next_header_start(bytes) + 1, std::string("\x02\x19\x02\x00\x00\x00", 6));
    // The six inserted bytes lengthen the header, so its size at offset 20 is recomputed. The
    // offset at 12 stays as it was, because the header still starts at the same place.
    put_le(bytes, 20, bytes.size() - next_header_start(bytes), 8);
    fix_crcs(bytes);
    write_file(dir_ / "a.7z", bytes);
    auto listing = list_entries(dir_ / "a.7z");
    ASSERT_TRUE(listing) << listing.error().describe();
    EXPECT_EQ(listing->entries.size(), 1u);
    auto result = extract();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), kFailed);
    // Listing tolerates the odd property, but extraction refuses it; only the record's name has to
    // appear somewhere in describe().
    EXPECT_NE(result.error().describe().find("archive properties"), std::string::npos) << result.error().describe();
}

TEST_F(SevenZipMethods, BlankStartHeaderIsNamed) {
    auto bytes = read_file(archive({}));
    // Bytes 8 to 31, everything in the start header after its first eight bytes, are set to zero,
    // so no next-header offset or size remains.
    bytes.replace(8, 24, std::string(24, '\0'));
    write_file(dir_ / "a.7z", bytes);
    // Listing and extraction must report this same cause, each under its own outer message.
    const std::string cause = "the start header gives no next header (an archive left unfinished); it is not searched for";
    auto listing = list_entries(dir_ / "a.7z");
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().describe(), "7z 파일 열기 실패: " + cause);
    auto result = extract();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().describe(), std::string(kFailed) + ": " + cause);
}

}  // namespace
}  // namespace korvan::test
