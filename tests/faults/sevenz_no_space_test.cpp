// A 7z extraction onto a file system that really fills: the outer text stays
// "7z 해제 실패", and beneath it the entry that did not fit and the system's error.
#include <gtest/gtest.h>

#include "faults/fault_fixture.hpp"
#include "lib/engine.hpp"

namespace korvan::test {
namespace {

TEST(SevenZipNoSpace, FailureNamesTheEntryAndTheSystemError) {
    Sandbox box;
    SmallTmpfs small(box.dir / "small");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const FileContents files = {{"big.bin", random_bytes(3 << 20, 5)}, {"small.txt", "fits\n"}};
    const fs::path archive = box.out / "big.7z";
    make_fixture_archive(FixtureFormat::SevenZ, files, box.dir / "work", archive);
    Progress progress{0};
    const auto result = extract_archive(archive, box.dir / "small/dest", progress);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "7z 해제 실패");
    EXPECT_EQ(result.error().describe(), "7z 해제 실패: big.bin: No space left on device");
    EXPECT_FALSE(fs::exists(box.dir / "small/dest/big.bin"));
}

}  // namespace
}  // namespace korvan::test
