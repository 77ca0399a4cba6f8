// Files that change under the engine: a source truncated or rewritten while
// it is compressed or added, an archive truncated while it is extracted or
// edited, the destination folder removed while extracting. Each fault is
// injected at a fixed moment (fault_hooks.hpp); each run must report an
// error and leave no archive, no temporary and no partial file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "faults/fault_fixture.hpp"
#include "faults/fault_hooks.hpp"
#include "lib/engine.hpp"

namespace korvan::test {
namespace {

constexpr std::size_t kLarge = std::size_t(6) << 20;  // past the size read whole, so mapped or streamed

void truncate_to(const fs::path& file, std::uint64_t size) { ASSERT_EQ(::truncate(file.c_str(), size), 0); }

// Same size, other bytes in the middle.
void rewrite_middle(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string other(4096, 'x');
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), static_cast<off_t>(fs::file_size(file) / 2)), 4096);
    ::close(fd);
}

struct SourceCase {
    const char* name;
    CompressMethod method;
    std::size_t size;
    std::uint64_t after;  // bytes read before the fault
    bool truncate;        // else rewritten in place
};

class ChangingSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ChangingSource, CompressionFailsAndWritesNoArchive) {
    const SourceCase& c = GetParam();
    Sandbox box;
    const fs::path source = box.src / "changing.bin";
    std::string data;
    while (data.size() < c.size) data += "text that compresses well " + std::to_string(data.size()) + "\n";
    write_file(source, data);
    const fs::path target = box.out / "new.zip";
    CompressOptions options;
    options.method = c.method;
    Progress progress{0};

    auto hook = FaultHook::on_read(source, c.after, [&] { c.truncate ? truncate_to(source, 1000) : rewrite_middle(source); });
    auto result = compress_files_parallel({source.string(), (box.src / "docs").string()}, target, options, progress);
    ASSERT_TRUE(hook.fired());
    ASSERT_FALSE(result) << "the archive was written from a file that changed";
    EXPECT_EQ(box.snapshot_except({"src"}), Sandbox().snapshot_except({"src"})) << "an archive or temporary was left";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ChangingSource,
    ::testing::Values(SourceCase{"ReadWholeTruncated", CompressMethod::Deflate, 64 << 10, 1, true},
                      SourceCase{"ReadWholeRewritten", CompressMethod::Deflate, 64 << 10, 1, false},
                      SourceCase{"StreamedTruncated", CompressMethod::Bzip2, kLarge, 1 << 20, true},
                      SourceCase{"StreamedRewritten", CompressMethod::Bzip2, kLarge, 1 << 20, false},
                      SourceCase{"MappedTruncated", CompressMethod::Deflate, kLarge, 0, true},
                      SourceCase{"MappedRewritten", CompressMethod::Zstd, kLarge, 0, false},
                      SourceCase{"StoredFromMapTruncated", CompressMethod::Store, kLarge, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A large file shrinking while it is compressed, as a log rotated by
// truncation does: another thread cuts it to a quarter once the engine has
// used a given share of it (read it, or given back pages of its map after
// reading them), while the pool goes on reading. Mapped methods go over the
// file twice (its CRC-32, then the data), so their moments reach past 1.
struct ShrinkCase {
    const char* name;
    CompressMethod method;
    EncryptionKind encryption;
    std::vector<double> moments;  // shares of the file's size used before the cut
};

class ShrinkingSource : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkingSource, CompressionFailsCleanlyAtEveryMoment) {
    constexpr std::size_t kSize = std::size_t(64) << 20;
    const ShrinkCase& c = GetParam();
    std::string data;
    data.reserve(kSize);
    while (data.size() < kSize) data += "line " + std::to_string(data.size()) + " of a log that compresses well\n";
    data.resize(kSize);
    for (const double moment : c.moments) {
        SCOPED_TRACE(moment);
        Sandbox box;
        const fs::path source = box.src / "app.log";
        write_file(source, data);
        CompressOptions options;
        options.method = c.method;
        options.encryption = c.encryption;
        if (c.encryption != EncryptionKind::NoEncryption) options.password = "secret";
        Progress progress{0};

        const auto at = static_cast<std::uint64_t>(moment * static_cast<double>(kSize));
        auto hook = FaultHook::on_use(source, at, [&] {
            std::thread rotation([&] {
                const int fd = ::open(source.c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                EXPECT_EQ(::ftruncate(fd, kSize / 4), 0);
                ::close(fd);
            });
            rotation.join();
        });
        auto result = compress_files_parallel({source.string()}, box.out / "logs.zip", options, progress);
        ASSERT_TRUE(hook.fired());
        ASSERT_FALSE(result) << "the archive was written from a file that shrank";
        EXPECT_EQ(result.error().message(), "i/o error: the file changed while it was read");
        EXPECT_EQ(box.snapshot_except({"src"}), Sandbox().snapshot_except({"src"})) << "an archive or temporary was left";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, ShrinkingSource,
    ::testing::Values(ShrinkCase{"Store", CompressMethod::Store, EncryptionKind::NoEncryption, {0.05, 0.5, 0.85}},
                      ShrinkCase{"Deflate", CompressMethod::Deflate, EncryptionKind::NoEncryption,
                                 {0.05, 0.9, 1.05, 1.5, 1.9}},
                      ShrinkCase{"Zstd", CompressMethod::Zstd, EncryptionKind::NoEncryption, {0.5, 1.1, 1.6}},
                      ShrinkCase{"Bzip2", CompressMethod::Bzip2, EncryptionKind::NoEncryption, {0.05, 0.5}},
                      ShrinkCase{"Aes", CompressMethod::Deflate, EncryptionKind::Aes256, {0.05, 0.9}},
                      ShrinkCase{"ZipCrypto", CompressMethod::Zstd, EncryptionKind::ZipCrypto, {0.5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangingSource, EditFailsWhenTheAddedFileShrinksAndKeepsTheArchive) {
    Sandbox box;
    const fs::path archive = box.out / "a.zip";
    Progress progress{0};
    ASSERT_TRUE(compress_files_parallel({(box.src / "docs").string()}, archive, {}, progress));
    const fs::path added = box.dir / "added.bin";
    write_file(added, random_bytes(1 << 20, 3));
    const auto before = box.snapshot_except({});

    auto hook = FaultHook::on_read(added, 64 << 10, [&] { truncate_to(added, 1000); });
    auto result = apply_zip_edits(archive, {ZipEditAdd{"added.bin", added}}, {}, progress);
    ASSERT_TRUE(hook.fired());
    ASSERT_FALSE(result);
    auto after = box.snapshot_except({});
    after.erase("added.bin");
    auto expected = before;
    expected.erase("added.bin");
    EXPECT_EQ(after, expected);
}

TEST(ChangingSource, EditFailsWhenTheArchiveIsTruncatedWhileCopied) {
    Sandbox box;
    const fs::path archive = box.out / "a.zip";
    write_file(box.src / "big.bin", random_bytes(kLarge, 4));
    Progress progress{0};
    ASSERT_TRUE(compress_files_parallel({(box.src / "big.bin").string(), (box.src / "docs").string()}, archive, {},
                                        progress));
    const auto size = fs::file_size(archive);
    const auto before = box.snapshot_except({"out"});

    // Once the directory is read and copying has begun.
    auto hook = FaultHook::on_write_below(box.out, [&] { truncate_to(archive, size / 2); });
    auto result = apply_zip_edits(archive, {ZipEditRename{"renamed.txt", 1}}, {}, progress);
    ASSERT_TRUE(hook.fired());
    ASSERT_FALSE(result);
    EXPECT_EQ(box.snapshot_except({"out"}), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(box.out), fs::directory_iterator()), 1) << "a temporary was left";
}

// Extraction of an archive holding a large file, fault at the moment given.
class ChangingArchive : public ::testing::TestWithParam<FixtureFormat> {
protected:
    void SetUp() override {
        files = box.files;
        files["large.bin"] = random_bytes(std::size_t(1) << 20, 5);
        archive = box.out / ("a." + std::string(fixture_name(GetParam())));
        make_fixture_archive(GetParam(), files, box.dir / "work", archive);
        fs::remove_all(box.dir / "work");
    }

    Result<ArchiveFormat> extract(const fs::path& from) {
        Progress progress{0};
        return extract_archive(from, dest, progress);
    }

    // As "rm -rf" would, while the extraction may go on creating files in it.
    void remove_dest() {
        std::error_code ec;
        while (fs::exists(dest) && fs::remove_all(dest, ec) == static_cast<std::uintmax_t>(-1)) {
        }
    }

    Sandbox box;
    FileContents files;
    fs::path archive;
    fs::path dest = box.dir / "dest";
};

TEST_P(ChangingArchive, TruncatedWhileExtractedFailsAndLeavesOnlyWholeFiles) {
    const auto size = fs::file_size(archive);
    // A ZIP archive is mapped whole; the others are read in pieces.
    const std::uint64_t after = GetParam() == FixtureFormat::Zip ? 0 : 64 << 10;
    const auto before = box.snapshot_except({"dest", "out"});
    auto hook = FaultHook::on_read(archive, after, [&] { truncate_to(archive, size / 2); });
    auto result = extract(archive);
    ASSERT_TRUE(hook.fired());
    ASSERT_FALSE(result);
    EXPECT_EQ(wrong_files(dest, files), std::vector<std::string>{});
    EXPECT_EQ(box.snapshot_except({"dest", "out"}), before);
}

TEST_P(ChangingArchive, DestinationRemovedWhileExtractingFailsAndTouchesNothingElse) {
    const auto before = box.snapshot_except({"dest"});
    fs::create_directories(dest);
    auto hook = FaultHook::on_write_below(dest, [&] { remove_dest(); });
    auto result = extract(archive);
    ASSERT_TRUE(hook.fired());
    ASSERT_FALSE(result) << "reported success with the destination gone";
    EXPECT_EQ(box.snapshot_except({"dest"}), before);
    EXPECT_EQ(wrong_files(dest, files), std::vector<std::string>{});
}

// With nothing written after it, only the destination's absence at the end shows the loss.
TEST_P(ChangingArchive, DestinationRemovedWhileTheOnlyFileIsWrittenFails) {
    const fs::path single = box.out / ("one." + std::string(fixture_name(GetParam())));
    make_fixture_archive(GetParam(), {{"only.bin", random_bytes(64 << 10, 6)}}, box.dir / "one", single);
    fs::remove_all(box.dir / "one");
    fs::create_directories(dest);
    auto hook = FaultHook::on_write_below(dest, [&] { remove_dest(); });
    auto result = extract(single);
    ASSERT_TRUE(hook.fired());
    ASSERT_FALSE(result) << "reported success with the destination gone";
    EXPECT_FALSE(fs::exists(dest));
}

INSTANTIATE_TEST_SUITE_P(Formats, ChangingArchive, ::testing::ValuesIn(kFixtureFormats), [](const auto& info) {
    std::string name(fixture_name(info.param));
    std::erase(name, '.');
    return name;
});

}  // namespace
}  // namespace korvan::test
