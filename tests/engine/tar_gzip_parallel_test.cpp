#include <gtest/gtest.h>

#include <random>

#include "lib/engine.hpp"
#include "support/temp_dir.hpp"

// A tar.gz large enough to be decoded on several threads, made by tar.
namespace korvan {
namespace {

using test::read_file;
using test::run;
using test::TempDir;
using test::write_file;

// 24 MiB of letters drawn at random: about 18 MiB deflated, in Huffman blocks.
std::string letters() {
    std::mt19937 random(3);
    std::string out(24u << 20, ' ');
    for (char& c : out) c = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/"[random() % 64];
    return out;
}

TEST(TarGzipParallel, LargeArchiveExtractsAndDamageFails) {
    if (!test::have_tool("tar")) GTEST_SKIP() << "tar missing";
    TempDir dir;
    const std::string big = letters();
    write_file(dir / "src" / "big.txt", big);
    write_file(dir / "src" / "small.txt", "small");
    ASSERT_EQ(run({"tar", "-czf", (dir / "t.tar.gz").native(), "big.txt", "small.txt"}, dir / "src").status, 0);
    const std::string archive = read_file(dir / "t.tar.gz");
    ASSERT_GE(archive.size(), std::size_t(16) << 20);
    Progress progress{0};
    auto good = extract_archive(dir / "t.tar.gz", dir / "out", progress);
    ASSERT_TRUE(good) << good.error().describe();
    EXPECT_TRUE(read_file(dir / "out" / "big.txt") == big);
    EXPECT_EQ(read_file(dir / "out" / "small.txt"), "small");

    std::string bad_crc = archive;
    bad_crc[bad_crc.size() - 8] ^= 1;
    const struct {
        const char* name;
        std::string bytes;
        const char* cause;
    } damaged[] = {
        {"trailer CRC", bad_crc, "gzip CRC-32 mismatch"},
        {"cut short", archive.substr(0, archive.size() * 3 / 5), "gzip stream ends early"},
    };
    for (const auto& d : damaged) {
        write_file(dir / "bad.tar.gz", d.bytes);
        auto result = extract_archive(dir / "bad.tar.gz", dir / (std::string("out-") + d.name), progress);
        ASSERT_FALSE(result) << d.name;
        EXPECT_NE(result.error().describe().find(d.cause), std::string::npos) << d.name << ": " << result.error().describe();
    }
}

}  // namespace
}  // namespace korvan
