/*
 * Checks decode_filename, which turns the raw bytes of an entry name into UTF-8 text by trying a
 * fixed chain of readings. Each parameterised case pins the text one input must give, and its
 * label names the reading meant to accept it. A second test feeds every byte value, bare and
 * between two letters, and requires that distinct bytes never read alike.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lib/engine.hpp"

namespace korvan {
namespace {

// Reinterprets the string's bytes as unsigned without copying them, the form decode_filename
// takes.
std::string decode(std::string_view raw) {
    return decode_filename(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
}

struct NameCase {
    const char* what;
    std::string raw;
    std::string expected;
};

class DecodeFilename : public ::testing::TestWithParam<NameCase> {};

TEST_P(DecodeFilename, FollowsTheFixedChain) { EXPECT_EQ(decode(GetParam().raw), GetParam().expected) << GetParam().what; }

// Several inputs are valid in more than one encoding, so each expected text records which reading
// the chain tries first; the labels where one reading fails and the next takes over, ending at
// code page 437, fix that order, and reordering the chain changes which cases pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeFilename,
    ::testing::Values(
        NameCase{"ascii", "dir/file.txt", "dir/file.txt"},
        NameCase{"utf-8 without flag", "\xED\x95\x9C\xEA\xB8\x80.txt", "한글.txt"},
        NameCase{"euc-kr", "\xC7\xD1\xB1\xDB", "한글"},
        NameCase{"uhc extension (cp949 only)", "\xB0\xA1\xC6\xC8", "가팔"},
        NameCase{"shift_jis with 0x83", "\x83\x65\x83\x58\x83\x67", "テスト"},
        NameCase{"gbk when euc-kr fails", "\xC4\xE3\xBA\xC3\xA8\x40", "你好\xCB\x8A"},
        NameCase{"nfc composes e + U+0301", "e\xCC\x81", "\xC3\xA9"},
        NameCase{"nfc composes jamo", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "한"},
        NameCase{"utf-16le with bom", std::string("\xFF\xFE\x5C\xD5\x00\xAE", 6), "한글"},
        NameCase{"utf-16be with bom", std::string("\xFE\xFF\xD5\x5C\xAE\x00", 6), "한글"},
        NameCase{"lone 0xFF falls back to code page 437", "a\xFF" "b", "a\xC2\xA0" "b"},
        NameCase{"cp437 letters that shift_jis cannot read", "\x81.txt", "\xC3\xBC.txt"},
        NameCase{"cp437 box drawing", "\xB3\xC4\xDB", "\xE2\x94\x82\xE2\x94\x80\xE2\x96\x88"},
        NameCase{"euc-kr user-defined row C9 falls to gbk", "\xB1\xDB\xC9\xA1", "\xE8\x87\x82\xE4\xBC\x9E"},
        NameCase{"gbk A3 A0 is the ideographic space", "\xA8\x40\xA3\xA0", "\xCB\x8A\xE3\x80\x80"},
        NameCase{"shift_jis keeps 0x80 and ascii controls", "\x83\x65\x80\x1A\x7F\x1C",
                 "\xE3\x83\x86\xC2\x80\x1A\x7F\x1C"},
        NameCase{"broken shift_jis is code page 437", "\x83", "\xC3\xA2"},
        NameCase{"utf-8 bom with bad rest is code page 437", "\xEF\xBB\xBF\xC0",
                 "\xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90\xE2\x94\x94"}));

// Names stored apart stay apart: no two one-byte names, nor names of a byte
// between two letters, are read as the same text.
TEST(DecodeFilenameChain, NoTwoSingleByteNamesReadAlike) {
    for (const char* around : {"", "a"}) {
        std::set<std::string> seen;
        // Byte 0 is left out; with around = "a" and b = 0x41 the name is "aAa.txt".
        for (int b = 1; b < 256; ++b) {
            const std::string name = std::string(around) + static_cast<char>(b) + around + ".txt";
            const std::string text = decode(name);
            // insert's second member is false when an earlier byte already gave this text, the
            // collision the test forbids.
            EXPECT_TRUE(seen.insert(text).second) << "byte " << b << " reads as " << text;
            EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << "byte " << b;
        }
    }
}

}  // namespace
}  // namespace korvan
