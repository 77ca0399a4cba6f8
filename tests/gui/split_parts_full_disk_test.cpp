// Splitting on a full disk, stopped at every write position of a part: the
// split fails, the whole archive stays and no part or temporary is left.
#include <gtest/gtest.h>

#include <cstdio>

#include "gui/core/split_parts.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"

namespace korvan {
namespace {

TEST(SplitPartsFullDisk, FailsAtEveryWritePositionAndKeepsTheArchive) {
    test::TempDir dir, work;
    const fs::path whole = work / "whole.zip", archive = dir / "archive.zip";
    std::string bytes;
    for (int i = 0; bytes.size() < 2500; ++i) bytes += std::to_string(i * 7919) + ",";
    test::write_file(whole, bytes);
    test::write_file(dir / "other.txt", "a bystander\n");
    constexpr std::uint64_t kPartSize = 1000;
    const auto before = test::snapshot_tree(dir.path());

    for (std::uint64_t limit = 0; limit < kPartSize; ++limit) {
        Result<std::vector<fs::path>> parts = fail("not run");
        {
            test::FileSizeLimit full(limit);
            parts = split_into_parts(whole, archive, kPartSize, {});
        }
        ASSERT_FALSE(parts) << "limit " << limit;
        ASSERT_EQ(test::snapshot_tree(dir.path()), before) << "limit " << limit;
        ASSERT_EQ(test::read_file(whole), bytes);
    }
    {
        test::FileSizeLimit exact(kPartSize);
        ASSERT_TRUE(split_into_parts(whole, archive, kPartSize, {}));
    }
    std::printf("[faults] split: %llu full-disk positions\n", static_cast<unsigned long long>(kPartSize));
}

}  // namespace
}  // namespace korvan
