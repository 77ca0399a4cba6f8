/*
 * Runs the korvan-bench program as a child process on small built ZIP archives and compares its
 * exit status and exact output. One archive holds a directory, a deflated file and a stored file
 * whose recorded CRC is wrong, and list, test and extract are each run on it. A truncated archive
 * checks that list and test print only the outermost error message, and a call with no archive
 * path checks the usage status.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::TempDir;
using test::ZipBuilder;

// KORVAN_BINARY_DIR is set at build time, so the test finds the program in the build tree.
const std::string kBench = std::string(KORVAN_BINARY_DIR) + "/korvan-bench";

TEST(BenchCli, ListTestAndExtractAZip) {
    TempDir dir;
    ZipBuilder b;
    b.add({.name = "d/"});
    b.add({.name = "d/a.txt", .data = "alpha", .method = 8, .dos_date = 0, .dos_time = 0});
    // The stored CRC does not match "beta", so test reports one failure and extract refuses the
    // archive.
    b.add({.name = "bad.txt", .data = "beta", .crc = 0xCAFEF00D});
    test::write_file(dir / "t.zip", b.bytes());

    const auto list = test::run({kBench, "list", (dir / "t.zip").native()});
    ASSERT_EQ(list.status, 0) << list.output;
    const std::string crc = [] {
        char text[9];
        // Formats the real CRC as eight uppercase hex digits, the width the list output uses.
        std::snprintf(text, sizeof text, "%08X", test::crc32_of("alpha"));
        return std::string(text);
    }();
    // With DOS date and time both 0, the entry's time is printed as "-"; only the directory row
    // ends in 1.
    EXPECT_EQ(list.output, "Zip\n"
                           "0\td/\t0\t0\tStored\t00000000\t2025-01-01 12:00:00\t1\n"
                           "1\td/a.txt\t5\t7\tDeflated\t" + crc + "\t-\t0\n"
                           "2\tbad.txt\t4\t4\tStored\tCAFEF00D\t2025-01-01 12:00:00\t0\n");

    const auto tested = test::run({kBench, "test", (dir / "t.zip").native()});
    ASSERT_EQ(tested.status, 0) << tested.output;
    EXPECT_EQ(tested.output, "tested 2 passed 1 failed 1\nFAILED\tbad.txt\texpected CAFEF00D\tactual " +
                                 [] {
                                     char text[9];
                                     std::snprintf(text, sizeof text, "%08X", test::crc32_of("beta"));
                                     return std::string(text);
                                 }() + "\n");

    const auto extracted = test::run({kBench, "extract", (dir / "t.zip").native(), (dir / "out").native()});
    // Extraction stops at the bad checksum with status 1 and a single message.
    EXPECT_EQ(extracted.status, 1);
    EXPECT_EQ(extracted.output, "Invalid checksum\n");
}

TEST(BenchCli, DamagedArchiveFailsWithTheOutermostMessage) {
    TempDir dir;
    test::write_file(dir / "x.zip", "PK\x03\x04 but nothing else");
    for (const char* command : {"list", "test"}) {
        const auto result = test::run({kBench, command, (dir / "x.zip").native()});
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_EQ(result.output, "ZIP 파일 파싱 실패\n") << command;
    }
    // Running list with no archive path exits with status 2, unlike the status 1 of a parse
    // failure.
    EXPECT_EQ(test::run({kBench, "list"}).status, 2);
}

}  // namespace
}  // namespace korvan
