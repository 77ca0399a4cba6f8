// A full disk at every write position: creation, editing and extraction run
// with a file size limit that stops their output at each byte in turn. Every
// run must fail, leave the archive and everything outside the destination as
// it was, and leave no partial file under a final name and no temporary.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdio>
#include <optional>

#include "faults/fault_fixture.hpp"
#include "faults/fault_hooks.hpp"
#include "lib/engine.hpp"
#include "support/file_size_limit.hpp"
#include "support/zip_builder.hpp"

namespace korvan::test {
namespace {

// Small, so that stopping at each byte of the output stays quick.
std::vector<std::string> inputs_of(const Sandbox& box) {
    return {(box.src / "docs").string(), (box.src / "empty").string()};
}

Result<CompressResult> compress(const Sandbox& box, const fs::path& output) {
    Progress progress{0};
    return compress_files_parallel(inputs_of(box), output, {}, progress);
}

struct CreateCase {
    const char* name;
    bool target_exists;  // an older file at the target, which a failure must keep
};

class FullDiskCreate : public ::testing::TestWithParam<CreateCase> {};

TEST_P(FullDiskCreate, FailsAtEveryWritePositionAndLeavesTheTargetAsItWas) {
    Sandbox box;
    const fs::path target = box.out / "new.zip";
    ASSERT_TRUE(compress(box, target));
    const auto needed = fs::file_size(target);
    fs::remove(target);
    if (GetParam().target_exists) write_file(target, "an older archive\n");
    const auto before = box.snapshot_except({});

    for (std::uint64_t limit = 0; limit < needed; ++limit) {
        Result<CompressResult> result = fail("not run");
        {
            FileSizeLimit full(limit);
            result = compress(box, target);
        }
        ASSERT_FALSE(result) << "limit " << limit;
        ASSERT_EQ(box.snapshot_except({}), before) << "limit " << limit;
    }
    {
        FileSizeLimit exact(needed);
        ASSERT_TRUE(compress(box, target));
    }
    std::printf("[faults] create (%s): %llu full-disk positions\n", GetParam().name,
                static_cast<unsigned long long>(needed));
}

INSTANTIATE_TEST_SUITE_P(Targets, FullDiskCreate,
                         ::testing::Values(CreateCase{"new target", false}, CreateCase{"replacing", true}),
                         [](const auto& info) { return std::string(info.param.target_exists ? "Replacing" : "Fresh"); });

TEST(FullDisk, EditFailsAtEveryWritePositionAndKeepsTheArchive) {
    Sandbox box;
    const fs::path archive = box.out / "a.zip";
    ASSERT_TRUE(compress(box, archive));
    const std::vector<ZipEditOp> ops = {ZipEditDelete{0}, ZipEditRename{"renamed.txt", 1},
                                        ZipEditAdd{"added.bin", box.src / "data.bin"}};
    const auto edit = [&] {
        Progress progress{0};
        return apply_zip_edits(archive, ops, {}, progress);
    };
    const std::string original = read_file(archive);
    ASSERT_TRUE(edit());
    const auto needed = fs::file_size(archive);
    write_file(archive, original);
    const auto before = box.snapshot_except({});

    for (std::uint64_t limit = 0; limit < needed; ++limit) {
        Result<ZipEditResult> result = fail("not run");
        {
            FileSizeLimit full(limit);
            result = edit();
        }
        ASSERT_FALSE(result) << "limit " << limit;
        ASSERT_EQ(box.snapshot_except({}), before) << "limit " << limit;
    }
    std::printf("[faults] edit: %llu full-disk positions\n", static_cast<unsigned long long>(needed));
}

// The two ways a disk fills: a file size limit (EFBIG at the limit, per
// file) and a full file system (one short write, then ENOSPC, for all files).
enum class Fullness { SizeLimit, NoSpace };

struct ExtractCase {
    FixtureFormat format;
    Fullness fullness;
};

std::string case_name(const ExtractCase& c) {
    std::string name(fixture_name(c.format));
    std::erase(name, '.');
    return name + (c.fullness == Fullness::SizeLimit ? "SizeLimit" : "NoSpace");
}

std::vector<ExtractCase> extract_cases() {
    std::vector<ExtractCase> cases;
    for (const auto format : kFixtureFormats) {
        cases.push_back({format, Fullness::SizeLimit});
        cases.push_back({format, Fullness::NoSpace});
    }
    return cases;
}

class FullDiskExtract : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(FullDiskExtract, FailsAtEveryWritePositionAndLeavesOnlyWholeFiles) {
    const auto [format, fullness] = GetParam();
    Sandbox box;
    const fs::path archive = box.out / ("a." + std::string(fixture_name(format)));
    make_fixture_archive(format, box.files, box.dir / "work", archive);
    fs::remove_all(box.dir / "work");
    const fs::path dest = box.dir / "dest";
    // What the disk must hold for the extraction to succeed.
    std::uint64_t needed = 0;
    for (const auto& [name, content] : box.files) {
        const std::uint64_t size = content.size();
        needed = fullness == Fullness::SizeLimit ? std::max(needed, size) : needed + size;
    }
    const auto before = box.snapshot_except({"dest"});

    for (std::uint64_t limit = 0; limit <= needed; ++limit) {
        fs::remove_all(dest);
        Result<ArchiveFormat> result = fail("not run");
        {
            std::optional<FileSizeLimit> size_limit;
            std::optional<FaultHook> no_space;
            if (fullness == Fullness::SizeLimit) {
                size_limit.emplace(limit);
            } else {
                fs::create_directories(dest);
                no_space.emplace(FaultHook::disk_full_below(dest, limit));
            }
            Progress progress{0};
            result = extract_archive(archive, dest, progress);
        }
        ASSERT_EQ(result.has_value(), limit == needed) << "limit " << limit;
        ASSERT_EQ(wrong_files(dest, box.files), std::vector<std::string>{}) << "limit " << limit;
        ASSERT_EQ(box.snapshot_except({"dest"}), before) << "limit " << limit;
    }
    std::printf("[faults] extract %s: %llu full-disk positions\n", case_name(GetParam()).c_str(),
                static_cast<unsigned long long>(needed));
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDiskExtract, ::testing::ValuesIn(extract_cases()),
                         [](const auto& info) { return case_name(info.param); });

struct NoSpaceCase {
    FixtureFormat format;
    const char* message;  // what the user reads
};

class FullFileSystemExtract : public ::testing::TestWithParam<NoSpaceCase> {};

// The disk itself fills (a short write, then ENOSPC): the extraction fails
// with the system's error and the file that did not fit is gone.
TEST_P(FullFileSystemExtract, FailsAndRemovesTheFileThatDidNotFit) {
    Sandbox box;
    SmallTmpfs small(box.dir / "small");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const FileContents files = {{"big.bin", random_bytes(3 << 20, 9)}, {"small.txt", "fits\n"}};
    const fs::path archive = box.out / ("big." + std::string(fixture_name(GetParam().format)));
    make_fixture_archive(GetParam().format, files, box.dir / "work", archive);
    const fs::path dest = box.dir / "small" / "dest";
    Progress progress{0};
    const auto result = extract_archive(archive, dest, progress);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), GetParam().message) << result.error().describe();
    EXPECT_EQ(wrong_files(dest, files), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dest / "big.bin"));
}

constexpr const char* kNoSpace = "No space left on device";
INSTANTIATE_TEST_SUITE_P(Formats, FullFileSystemExtract,
                         ::testing::Values(NoSpaceCase{FixtureFormat::Zip, kNoSpace},
                                           NoSpaceCase{FixtureFormat::Tar, kNoSpace},
                                           NoSpaceCase{FixtureFormat::TarGz, kNoSpace},
                                           NoSpaceCase{FixtureFormat::SevenZ, "7z 해제 실패"},
                                           NoSpaceCase{FixtureFormat::Rar, "RAR 해제 실패: Write error"}),
                         [](const auto& info) {
                             std::string name(fixture_name(info.param.format));
                             std::erase(name, '.');
                             return name;
                         });

class FullFileSystemOverAFile : public ::testing::TestWithParam<FixtureFormat> {};

// The file an entry replaces is the user's own: when the disk fills while the
// entry is written, the old file stays as it was and no temporary is left.
TEST_P(FullFileSystemOverAFile, KeepsTheFileThatWasThere) {
    Sandbox box;
    SmallTmpfs small(box.dir / "small");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const FileContents files = {{"big/one.txt", "fits\n"}, {"big/two.bin", random_bytes(3 << 20, 5)}};
    const fs::path archive = box.out / ("big." + std::string(fixture_name(GetParam())));
    make_fixture_archive(GetParam(), files, box.dir / "work", archive);
    const fs::path dest = box.dir / "small" / "dest";
    const std::string users = random_bytes(200 << 10, 6);
    write_file(dest / "big" / "two.bin", users);
    Progress progress{0};
    const auto result = extract_archive(archive, dest, progress);
    ASSERT_FALSE(result);
    EXPECT_TRUE(read_file(dest / "big" / "two.bin") == users);
    for (const auto& item : fs::directory_iterator(dest / "big")) {
        const std::string name = item.path().filename();
        EXPECT_TRUE(name == "one.txt" || name == "two.bin") << name << " left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FullFileSystemOverAFile, ::testing::ValuesIn(kFixtureFormats), [](const auto& info) {
    std::string name(fixture_name(info.param));
    std::erase(name, '.');
    return name;
});

// An entry past the in-memory size goes through a map of its output, which
// is allocated first: a full disk fails there, not as a fault in the map.
TEST(FullDisk, LargeZipEntryFailsWhereItsOutputIsAllocated) {
    Sandbox box;
    const std::string big = random_bytes((std::size_t(9) << 20) + 123, 7);
    write_file(box.src / "big.bin", big);
    const fs::path archive = box.out / "big.zip";
    Progress progress{0};
    CompressOptions store;
    store.method = CompressMethod::Store;
    ASSERT_TRUE(compress_files_parallel({(box.src / "big.bin").string()}, archive, store, progress));
    const fs::path dest = box.dir / "dest";
    for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1} << 20, big.size() - 1}) {
        fs::remove_all(dest);
        Result<ArchiveFormat> result = fail("not run");
        {
            FileSizeLimit full(limit);
            result = extract_archive(archive, dest, progress);
        }
        ASSERT_FALSE(result) << "limit " << limit;
        ASSERT_FALSE(fs::exists(dest / "big.bin")) << "limit " << limit;
    }
}

// A zstd frame of `data` that does not state its size, as a streaming writer makes it.
std::string zstd_unsized(std::string_view data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    const std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
    ZSTD_freeCCtx(cctx);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
}

struct DeclaredCase {
    const char* label;
    std::uint16_t method;
    bool sized_frame;  // zstd: the frame states its size
};

// Entries of a few bytes that declare about 4 GiB each: no more is reserved
// than their data can produce, so a small disk does not fill and the
// extraction fails on the data, not for want of space.
TEST(FullDisk, DeclaredSizesReserveNoMoreThanTheDataCanProduce) {
    const DeclaredCase cases[] = {{"zstd, sizes stated", 93, true}, {"zstd, sizes not stated", 93, false}, {"bzip2", 12, false}};
    for (const auto& c : cases) {
        Sandbox box;
        ZipBuilder builder;
        for (int i = 0; i < 10; ++i) {
            ZipEntrySpec entry{.name = "e" + std::to_string(i), .data = "6bytes", .method = c.method, .size = 0xFFFFFF00u};
            if (!c.sized_frame && c.method == 93) entry.stored_bytes = zstd_unsized(entry.data);
            builder.add(entry);
        }
        const fs::path archive = write_zip(box.dir, builder, "declared.zip");
        ASSERT_LT(fs::file_size(archive), 2000u) << c.label;
        SmallTmpfs small(box.dir / "small");
        const fs::path dest = box.dir / (small.mounted() ? "small/dest" : "dest");
        Result<ArchiveFormat> result = fail("not run");
        {
            std::optional<FileSizeLimit> limit;
            if (!small.mounted()) limit.emplace(1 << 20);
            Progress progress{0};
            result = extract_archive(archive, dest, progress);
        }
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error().message(), "invalid Zip archive: entry data does not match its recorded size")
            << c.label << ": " << result.error().describe();
        EXPECT_EQ(wrong_files(dest, {}), std::vector<std::string>{}) << c.label;
    }
}

// The bound refuses no real entry: a large zstd frame without its size stated
// is reserved by what its length allows and extracts whole.
TEST(FullDisk, LargeZstdEntryWithoutStatedSizeExtracts) {
    Sandbox box;
    std::string text;
    for (int i = 0; text.size() < (std::size_t(9) << 20); ++i) text += "line " + std::to_string(i) + "\n";
    ZipBuilder builder;
    builder.add({.name = "big.txt", .data = text, .method = 93, .stored_bytes = zstd_unsized(text)});
    const fs::path archive = write_zip(box.dir, builder, "big.zip");
    Progress progress{0};
    ASSERT_TRUE(extract_archive(archive, box.dir / "dest", progress));
    EXPECT_EQ(read_file(box.dir / "dest/big.txt"), text);
}

}  // namespace
}  // namespace korvan::test
