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

class TarGzipParallel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::have_tool("tar") || !test::have_tool("gzip")) GTEST_SKIP() << "tar or gzip missing";
        write_file(dir / "src" / "big.txt", big);
        write_file(dir / "src" / "small.txt", "small");
    }
    void expect_extracts(const fs::path& archive) {
        ASSERT_GE(fs::file_size(archive), std::size_t(16) << 20);
        Progress progress{0};
        auto done = extract_archive(archive, dir / "out", progress);
        ASSERT_TRUE(done) << done.error().describe();
        EXPECT_TRUE(read_file(dir / "out" / "big.txt") == big);
        EXPECT_EQ(read_file(dir / "out" / "small.txt"), "small");
    }
    TempDir dir;
    const std::string big = letters();
};

TEST_F(TarGzipParallel, LargeArchiveExtractsAndDamageFails) {
    ASSERT_EQ(run({"tar", "-czf", (dir / "t.tar.gz").native(), "big.txt", "small.txt"}, dir / "src").status, 0);
    expect_extracts(dir / "t.tar.gz");
    const std::string archive = read_file(dir / "t.tar.gz");

    std::string bad_crc = archive;
    bad_crc[bad_crc.size() - 8] ^= 1;
    const struct {
        const char* name;
        std::string bytes;
        const char* cause;
    } damaged[] = {
        {"trailer CRC", bad_crc, "gzip CRC-32 mismatch"},
        {"cut short", archive.substr(0, archive.size() * 3 / 5), "gzip stream ends early"},
        {"other bytes after the member", archive + "junk", "unexpected data after a gzip member"},
        // An empty member whose trailer is cut short.
        {"a member cut short after it", archive + std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03\x03\0\0\0\0\0", 16),
         "gzip stream ends early"},
    };
    Progress progress{0};
    for (const auto& d : damaged) {
        write_file(dir / "bad.tar.gz", d.bytes);
        auto result = extract_archive(dir / "bad.tar.gz", dir / (std::string("out-") + d.name), progress);
        ASSERT_FALSE(result) << d.name;
        EXPECT_NE(result.error().describe().find(d.cause), std::string::npos) << d.name << ": " << result.error().describe();
    }
}

// The tar cut twice inside big.txt, each part compressed on its own (as
// block compressors make them), with tape padding after the last member. The
// first member is large enough for the second to go on threads too; the
// second is not, so the third is decoded as one chunk.
TEST_F(TarGzipParallel, EveryMemberIsDecoded) {
    ASSERT_EQ(run({"tar", "-cf", (dir / "t.tar").native(), "big.txt", "small.txt"}, dir / "src").status, 0);
    const std::string image = read_file(dir / "t.tar");
    std::string packed;
    const std::pair<const char*, std::string> parts[] = {{"first", image.substr(0, 23'000'001)},
                                                         {"second", image.substr(23'000'001, 1'000'000)},
                                                         {"third", image.substr(24'000'001)}};
    for (const auto& [name, part] : parts) {
        write_file(dir / name, part);
        ASSERT_EQ(run({"gzip", "-k", (dir / name).native()}).status, 0);
        packed += read_file(dir / (std::string(name) + ".gz"));
    }
    ASSERT_GE(fs::file_size(dir / "first.gz"), std::size_t(16) << 20);
    write_file(dir / "t.tar.gz", packed + std::string(10240 - packed.size() % 10240, '\0'));
    expect_extracts(dir / "t.tar.gz");
}

}  // namespace
}  // namespace korvan
