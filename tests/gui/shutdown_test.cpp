// The process ending with the window while a job still writes an archive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "gui/core/shutdown.hpp"
#include "gui/window/top_menu.hpp"
#include "gui_support/fake_platform.hpp"
#include "lib/common/temp_output.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using namespace std::chrono_literals;

// "fast" death tests fork: the child works in the parent's folders, which the
// parent looks at and removes once the child has ended (the child ends
// without running destructors).
TEST(EndProcess, EditStillWritingWhenTheWindowClosesLeavesNoTemporary) {
    GTEST_FLAG_SET(death_test_style, "fast");
    test::TempDir dir;
    const fs::path archive = dir / "photos.zip";
    test::write_file(archive, "the archive as it was");
    test::FakePlatform os;
    const auto child = [&] {
        KorvanApp app;  // the real spawner: a detached, counted thread
        app.seams.platform = &os;
        std::atomic<bool> writing{false};
        // An edit that has its temporary beside the archive and is far from done.
        app.seams.engine.edit = [&](const fs::path& target, const std::vector<ZipEditOp>&, const CompressOptions&,
                                    Progress&) -> Result<ZipEditResult> {
            auto temp = TempOutput::create(target);
            writing = true;
            for (;;) ::pause();
        };
        state::Browsing browsing;
        browsing.pending_edits = {ZipEditDelete{0}};
        app.state = std::move(browsing);
        app.archive_path = archive;
        run_menu_command(app, MenuCommand::Save);
        while (!writing) std::this_thread::sleep_for(1ms);
        end_process(0);  // as main does once the window has closed
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    std::vector<fs::path> left;
    for (const auto& item : fs::directory_iterator(dir.path())) left.push_back(item.path());
    EXPECT_EQ(left, std::vector<fs::path>{archive});
    EXPECT_EQ(test::read_file(archive), "the archive as it was");
}

}  // namespace
}  // namespace korvan
