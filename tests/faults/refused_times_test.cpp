// A file system that refuses to set times: libarchive reports that as a
// warning, and folder times used to be set at the end with every failure
// ignored. A tar extraction must fail with the system's error instead of
// reporting success.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "faults/fault_fixture.hpp"
#include "faults/fault_hooks.hpp"
#include "lib/engine.hpp"

namespace korvan::test {
namespace {

struct RefusedCase {
    const char* name;
    bool folder;  // a folder entry alone, else a file alone
};

class RefusedTimes : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTimes, TarExtractionFailsWithTheSystemsError) {
    Sandbox box;
    const fs::path work = box.dir / "work";
    fs::create_directories(work / "folder");
    write_file(work / "file.txt", "data\n");
    const fs::path archive = box.out / "a.tar";
    const auto made = run({"tar", "-cf", archive.string(), GetParam().folder ? "folder" : "file.txt"}, work);
    ASSERT_EQ(made.status, 0) << made.output;
    Result<ArchiveFormat> result = fail("not run");
    {
        auto refused = FaultHook::times_refused(EPERM);
        Progress progress{0};
        result = extract_archive(archive, box.dir / "dest", progress);
        ASSERT_TRUE(refused.fired());
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), std::strerror(EPERM));
}

INSTANTIATE_TEST_SUITE_P(Entries, RefusedTimes,
                         ::testing::Values(RefusedCase{"File", false}, RefusedCase{"Folder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvan::test
