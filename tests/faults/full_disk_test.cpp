// A full disk at every write position: creation, editing and extraction run
// with a file size limit that stops their output at each byte in turn. Every
// run must fail, leave the archive and everything outside the destination as
// it was, and leave no partial file under a final name and no temporary.
#include <gtest/gtest.h>

#include <cstdio>

#include "faults/fault_fixture.hpp"
#include "lib/engine.hpp"
#include "support/file_size_limit.hpp"

namespace korvan::test {
namespace {

std::vector<std::string> inputs_of(const Sandbox& box) {
    return {(box.src / "data.bin").string(), (box.src / "docs").string(), (box.src / "empty").string()};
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

class FullDiskExtract : public ::testing::TestWithParam<FixtureFormat> {};

TEST_P(FullDiskExtract, FailsAtEveryWritePositionAndLeavesOnlyWholeFiles) {
    Sandbox box;
    const fs::path archive = box.out / ("a." + std::string(fixture_name(GetParam())));
    make_fixture_archive(GetParam(), box.files, box.dir / "work", archive);
    fs::remove_all(box.dir / "work");
    const fs::path dest = box.dir / "dest";
    std::uint64_t largest = 0;
    for (const auto& [name, content] : box.files) largest = std::max<std::uint64_t>(largest, content.size());
    const auto before = box.snapshot_except({"dest"});

    for (std::uint64_t limit = 0; limit <= largest; ++limit) {
        fs::remove_all(dest);
        Result<ArchiveFormat> result = fail("not run");
        {
            FileSizeLimit full(limit);
            Progress progress{0};
            result = extract_archive(archive, dest, progress);
        }
        ASSERT_EQ(result.has_value(), limit == largest) << "limit " << limit;
        ASSERT_EQ(wrong_files(dest, box.files), std::vector<std::string>{}) << "limit " << limit;
        ASSERT_EQ(box.snapshot_except({"dest"}), before) << "limit " << limit;
    }
    std::printf("[faults] extract %s: %llu full-disk positions\n", fixture_name(GetParam()).data(),
                static_cast<unsigned long long>(largest));
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDiskExtract, ::testing::ValuesIn(kFixtureFormats), [](const auto& info) {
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

}  // namespace
}  // namespace korvan::test
