/*
 * Checks detect_format against files written into a temporary folder, each case pairing a file
 * name and its leading bytes with the format expected, or with failure. The table shows leading
 * bytes that are recognized outweighing the extension (notes.zip is TarGz, an unnamed file with a
 * tar header is Tar). Content too short to recognize leaves the extension to decide. An unknown
 * extension with unrecognized content fails with the unsupported-format message naming the path.
 * Separate tests cover a missing file, a bare root path, a named pipe, and the format-name and
 * tar-family helpers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib/engine.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using test::TempDir;
using test::write_file;

// One table row; rows with empty content leave the file name as the only clue detect_format has.
struct DetectCase {
    const char* file_name;
    std::string content;
    std::optional<ArchiveFormat> expected;  // absent: unsupported
};

// The start of a tar header block: `name`, then `magic` at offset 257.
std::string tar_head(std::string_view magic, std::string_view name = "member.txt") {
    // A full zeroed 512-byte block, so name and magic land at fixed offsets and every other byte
    // is zero; cutting it at 262 keeps only the five bytes "ustar" of the magic, which the table
    // expects to be unsupported.
    std::string block(512, '\0');
    block.replace(0, name.size(), name);
    block.replace(257, magic.size(), magic);
    return block;
}

class DetectFormat : public ::testing::TestWithParam<DetectCase> {};

// On failure, the message must end with the full native path of the file, so the comparison
// rebuilds that path from the same folder.
TEST_P(DetectFormat, ByContentThenName) {
    TempDir dir;
    const auto& c = GetParam();
    write_file(dir / c.file_name, c.content);
    auto result = detect_format(dir / c.file_name);
    if (c.expected) {
        ASSERT_TRUE(result) << result.error().describe();
        EXPECT_EQ(*result, *c.expected);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "지원하지 않는 아카이브 형식: " + (dir / c.file_name).native());
    }
}

// Rows pair like bytes with different names to show which wins: the same five leading bytes are
// SevenZ as x.7z but unsupported as x.bin, while eight of them are enough by content alone.
// plain.tar holding the same bytes as a TarBz2 row is TarBz2. Extensions match regardless of case
// and the last one counts (a.tar.gz.zip is Zip, a.tgz.tar is Tar).
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectFormat,
    ::testing::Values(
        DetectCase{"a.zip", "", ArchiveFormat::Zip},
        DetectCase{"a.dat", "", std::nullopt},
        DetectCase{"x.bin", std::string("\x1F\x8B\x08", 3), std::nullopt},
        DetectCase{"x.7z", std::string("\x37\x7A\xBC\xAF\x27", 5), ArchiveFormat::SevenZ},
        DetectCase{"x.bin", std::string("\x37\x7A\xBC\xAF\x27", 5), std::nullopt},
        DetectCase{"x.bin", std::string("\x37\x7A\xBC\xAF\x27\x1C\x00\x04", 8), ArchiveFormat::SevenZ},
        DetectCase{"notes.zip", std::string("\x1F\x8B\x08\x00", 4), ArchiveFormat::TarGz},
        DetectCase{"empty.bin", std::string("PK\x05\x06", 4), std::nullopt},
        DetectCase{"empty.zip", std::string("PK\x05\x06", 4), ArchiveFormat::Zip},
        DetectCase{"a.bin", std::string("PK\x03\x04", 4), ArchiveFormat::Zip},
        DetectCase{"r.bin", std::string("Rar!\x1A\x07\x01\x00", 8), ArchiveFormat::Rar},
        DetectCase{"r.bin", std::string("BZh91AY&SY\x01", 11), ArchiveFormat::TarBz2},
        DetectCase{"empty.bin", std::string("BZh9\x17\x72\x45\x38\x50\x90\0\0\0\0", 14), ArchiveFormat::TarBz2},
        DetectCase{"r.bin", std::string("BZh9", 4), std::nullopt},
        DetectCase{"r.bin", std::string("BZh0" "1AY&SY", 10), std::nullopt},
        DetectCase{"r.bin", std::string("BZ is no block magic", 20), std::nullopt},
        DetectCase{"plain.tar", std::string("BZh91AY&SY", 10), ArchiveFormat::TarBz2},
        DetectCase{"r.bin", std::string("\xFD\x37\x7A\x58\x5A\x00", 6), ArchiveFormat::TarXz},
        DetectCase{"r.bin", std::string("\x28\xB5\x2F\xFD", 4), ArchiveFormat::TarZst},
        DetectCase{"BACKUP.TAR", "plain text here", ArchiveFormat::Tar},
        // A plain tar is known by the magic of its first header, whatever its name.
        DetectCase{"layer", tar_head("ustar\0" "00"), ArchiveFormat::Tar},
        DetectCase{"layer", tar_head("ustar  \0"), ArchiveFormat::Tar},
        DetectCase{"layer", tar_head("ustar\0" "00", "BZh9 notes.txt"), ArchiveFormat::Tar},
        DetectCase{"layer", tar_head("ustar  \0", "BZip of notes"), ArchiveFormat::Tar},
        DetectCase{"layer", tar_head("ustar\0" "00").substr(0, 262), std::nullopt},
        DetectCase{"layer", tar_head("ustax\0" "00"), std::nullopt},
        DetectCase{"a.TAR.GZ", "plain text here", ArchiveFormat::TarGz},
        DetectCase{"a.tar.gz.zip", "plain text here", ArchiveFormat::Zip},
        DetectCase{"a.tgz.tar", "plain text here", ArchiveFormat::Tar},
        DetectCase{"b.tbz2", "", ArchiveFormat::TarBz2},
        DetectCase{"b.txz", "", ArchiveFormat::TarXz},
        DetectCase{"b.tzst", "", ArchiveFormat::TarZst},
        DetectCase{".zip", "", ArchiveFormat::Zip},
        DetectCase{"a.RAR", "", ArchiveFormat::Rar}));

// A path that cannot be opened is an open failure, not an unsupported format, and its error chain
// holds two entries.
TEST(DetectFormatErrors, MissingFileIsOpenFailure) {
    TempDir dir;
    auto result = detect_format(dir / "missing.zip");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "파일 열기 실패");
    EXPECT_EQ(result.error().chain().size(), 2u);
}

// "/" has no file name to take an extension from, and the message repeats the path exactly as
// given.
TEST(DetectFormatErrors, PathWithoutFileNameIsUnsupported) {
    auto result = detect_format("/");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "지원하지 않는 아카이브 형식: /");
}

TEST(DetectFormatErrors, NamedPipeIsDecidedByNameWithoutBlocking) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
    auto result = detect_format(dir / "pipe.zip");
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, ArchiveFormat::Zip);
}

// format_name gives the enumerator's own spelling; is_tar_family is checked on one member and one
// non-member.
TEST(FormatName, IsVariantName) {
    EXPECT_EQ(format_name(ArchiveFormat::SevenZ), "SevenZ");
    EXPECT_EQ(format_name(ArchiveFormat::TarZst), "TarZst");
    EXPECT_FALSE(is_tar_family(ArchiveFormat::Rar));
    EXPECT_TRUE(is_tar_family(ArchiveFormat::Tar));
}

}  // namespace
}  // namespace korvan
