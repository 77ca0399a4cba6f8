// The temporary that an edit or a compression writes beside its target is
// readable by its owner alone while it is written (it may hold what a
// private archive keeps from other users); the finished archive then has
// the mode of the file it replaced, or that of a new file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "faults/fault_hooks.hpp"
#include "lib/engine.hpp"
#include "support/temp_dir.hpp"

namespace korvan::test {
namespace {

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the file-creation mask for the test and puts the old one back.
struct CreationMask {
    mode_t old;
    explicit CreationMask(mode_t mask) : old(::umask(mask)) {}
    ~CreationMask() { ::umask(old); }
};

struct ModeCase {
    const char* label;
    bool edit;                      // else a compression over the target
    std::optional<mode_t> existing; // the target's mode before, if it exists
    mode_t final_mode;
};

class TemporaryMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TemporaryMode, IsPrivateWhileWrittenThenTheTargets) {
    const ModeCase& c = GetParam();
    const CreationMask mask(022);
    TempDir dir;
    write_file(dir / "src/a.txt", std::string(100000, 'a'));
    const fs::path out = dir / "out";
    const fs::path target = out / "a.zip";
    fs::create_directory(out);
    Progress progress{0};
    if (c.existing) {
        ASSERT_TRUE(compress_files_parallel({(dir / "src/a.txt").native()}, target, {}, progress));
        ASSERT_EQ(::chmod(target.c_str(), *c.existing), 0);
    }
    std::vector<mode_t> while_written;
    auto hook = FaultHook::on_write_below(out, [&] {
        for (const auto& item : fs::directory_iterator(out)) {
            if (item.path().extension() == ".tmp") while_written.push_back(mode_of(item.path()));
        }
    });
    const bool done = c.edit ? apply_zip_edits(target, {ZipEditRename{"b.txt", 0}}, {}, progress).has_value()
                             : compress_files_parallel({(dir / "src").native()}, target, {}, progress).has_value();
    ASSERT_TRUE(done);
    ASSERT_TRUE(hook.fired());
    EXPECT_EQ(while_written, std::vector<mode_t>{0600});
    EXPECT_EQ(mode_of(target), c.final_mode);
}

INSTANTIATE_TEST_SUITE_P(Targets, TemporaryMode,
                         ::testing::Values(ModeCase{"EditOfAPrivateArchive", true, 0600, 0600},
                                           ModeCase{"EditOfAGroupReadableArchive", true, 0640, 0640},
                                           ModeCase{"CompressionToANewFile", false, std::nullopt, 0644},
                                           ModeCase{"CompressionOverAPrivateFile", false, 0600, 0600}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace korvan::test
