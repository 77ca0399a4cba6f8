// The temporaries of archives being written, removed as the process ends.
//
// The cleanup closes the registry for good, so each case runs it in a forked
// child ("fast" death-test style: the child shares the parent's folder, which
// the parent checks afterwards; it uses no worker pool, which a fork would not
// carry over).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "lib/common/live_temporaries.hpp"
#include "lib/common/temp_output.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Ends the child with 0 when `ok`, else with a line naming what went wrong.
void expect_in_child(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s\n", what);
    std::_Exit(1);
}

TEST(LiveTemporaries, CleanupRemovesWhatIsBeingWrittenAndKeepsWhatIsDone) {
    GTEST_FLAG_SET(death_test_style, "fast");
    test::TempDir dir;
    test::write_file(dir / "edited.zip", "the old archive");
    const auto child = [&] {
        // Finished before the end: in place, and not touched by the cleanup.
        auto done = TempOutput::create(dir / "done.zip");
        expect_in_child(done && ::write(done->fd(), "PK", 2) == 2 && done->flush_and_close() &&
                            done->replace_target(),
                        "a finished archive could not be written");
        // Still being written as the process ends: an edit's temporary beside
        // its archive, and a spill folder with a file in it.
        auto edit = TempOutput::create(dir / "edited.zip");
        expect_in_child(edit.has_value(), "no temporary");
        std::string pattern = (dir / ".korvan-spill-XXXXXX").native();
        expect_in_child(temporaries::create_folder(pattern) != nullptr, "no spill folder");
        const int image = temporaries::create_file(fs::path(pattern) / "image-0", O_RDWR | O_CLOEXEC, 0600);
        expect_in_child(image >= 0, "no spill file");

        temporaries::remove_live_temporaries();
        expect_in_child(!fs::exists(edit->path()) && !fs::exists(pattern), "a temporary survived the cleanup");
        // The job carries on for a moment: nothing new appears, nothing is renamed into place.
        expect_in_child(edit->flush_and_close().has_value(), "the open temporary could not be closed");
        auto renamed = edit->replace_target();
        expect_in_child(!renamed && errno == ECANCELED, "a temporary was renamed over its archive after the cleanup");
        auto late = TempOutput::create(dir / "late.zip");
        expect_in_child(!late && late.error().message() == Error::from_errno(ECANCELED).message(),
                        "a temporary was made after the cleanup");
        std::string late_folder = (dir / ".korvan-spill-XXXXXX").native();
        expect_in_child(temporaries::create_folder(late_folder) == nullptr, "a folder was made after the cleanup");
        temporaries::remove_live_temporaries();  // a second call is harmless
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"done.zip", "edited.zip"}));
    EXPECT_EQ(test::read_file(dir / "edited.zip"), "the old archive");
    EXPECT_EQ(test::read_file(dir / "done.zip"), "PK");
}

TEST(LiveTemporaries, OwnersRemovingTheirTemporariesForgetThem) {
    test::TempDir dir;
    {
        auto abandoned = TempOutput::create(dir / "a.zip");  // a failed job's
        ASSERT_TRUE(abandoned);
    }
    std::string pattern = (dir / ".korvan-spill-XXXXXX").native();
    ASSERT_NE(temporaries::create_folder(pattern), nullptr);
    const int image = temporaries::create_file(fs::path(pattern) / "image-0", O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(image, 0);
    ::close(image);
    EXPECT_EQ(temporaries::create_file(fs::path(pattern) / "image-0", O_RDWR, 0600), -1) << "created exclusively";
    EXPECT_EQ(errno, EEXIST);
    temporaries::remove(pattern);
    EXPECT_TRUE(names_in(dir.path()).empty());
    // A file later made under a forgotten name is the user's: the end of the process leaves it.
    test::write_file(fs::path(pattern), "user data");
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT((temporaries::remove_live_temporaries(), std::_Exit(0)), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(test::read_file(fs::path(pattern)), "user data");
}

}  // namespace
}  // namespace korvan
