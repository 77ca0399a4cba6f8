#include <gtest/gtest.h>

#include <string>

#include "lib/engine.hpp"

namespace korvan {
namespace {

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
        NameCase{"lone 0xFF falls back to lossy utf-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        NameCase{"euc-kr user-defined row C9 falls to gbk", "\xB1\xDB\xC9\xA1", "\xE8\x87\x82\xE4\xBC\x9E"},
        NameCase{"gbk A3 A0 is the ideographic space", "\xA8\x40\xA3\xA0", "\xCB\x8A\xE3\x80\x80"},
        NameCase{"shift_jis keeps 0x80 and ascii controls", "\x83\x65\x80\x1A\x7F\x1C",
                 "\xE3\x83\x86\xC2\x80\x1A\x7F\x1C"},
        NameCase{"broken shift_jis is lossy", "\x83", "\xEF\xBF\xBD"},
        NameCase{"utf-8 bom with bad rest is lossy", "\xEF\xBB\xBF\xC0", "\xEF\xBB\xBF\xEF\xBF\xBD"}));

}  // namespace
}  // namespace korvan
