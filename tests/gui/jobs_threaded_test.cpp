// Launch, work and poll with real detached threads; scripts/test-tsan runs
// this suite under ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>

#include "gui/core/launchers.hpp"
#include "gui/window/polling.hpp"

namespace korvan {
namespace {

// Polls frame by frame until the state leaves `waiting` (or a generous bound passes).
template <class Waiting>
void poll_until_done(KorvanApp& app) {
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    while (std::holds_alternative<Waiting>(app.state) && Clock::now() < give_up) {
        (void)app.progress.load();  // what the progress view reads while the worker counts
        poll_background_results(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(JobsThreaded, OpenThenExtractOnRealThreads) {
    KorvanApp app;
    app.seams.engine.list = [](const fs::path&) -> Result<ArchiveListing> {
        EntryInfo entry;
        entry.name = "a";
        entry.size = 100;
        return ArchiveListing{ArchiveFormat::Zip, std::vector<EntryInfo>(50, entry)};
    };
    app.seams.engine.extract = [](const fs::path&, const fs::path&, Progress& progress) -> Result<ArchiveFormat> {
        for (int i = 0; i < 50; ++i) {
            ++progress;
            std::this_thread::yield();
        }
        return ArchiveFormat::Zip;
    };

    open_archive(app, "/in/a.zip");
    poll_until_done<state::Loading>(app);
    ASSERT_TRUE(std::holds_alternative<state::Browsing>(app.state));
    EXPECT_EQ(app.total_files, 50u);

    start_extract_default(app);
    poll_until_done<state::Extracting>(app);
    ASSERT_TRUE(std::holds_alternative<state::ExtractDone>(app.state));
    EXPECT_EQ(app.progress.load(), 50u);
    EXPECT_TRUE(std::holds_alternative<JobCompleted>(app.jobs.at(0).status));
}

TEST(JobsThreaded, AbandonedWorkerFinishesIntoASlotNobodyReads) {
    KorvanApp app;
    app.seams.engine.list = [](const fs::path& path) -> Result<ArchiveListing> {
        if (path == "/slow.zip") std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return ArchiveListing{ArchiveFormat::Zip, {}};
    };
    open_archive(app, "/slow.zip");
    open_archive(app, "/fast.zip");
    poll_until_done<state::Loading>(app);
    ASSERT_TRUE(std::holds_alternative<state::Browsing>(app.state));
    EXPECT_EQ(app.recent_archives, std::vector<fs::path>{"/fast.zip"});
    // The abandoned worker holds its own slot handle and fills it after we stop looking.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

}  // namespace
}  // namespace korvan
