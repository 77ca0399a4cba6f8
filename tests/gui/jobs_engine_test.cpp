// Launchers and polling with the real engine behind the default seams.
#include <gtest/gtest.h>

#include "gui/core/jobs.hpp"
#include "gui/core/launchers.hpp"
#include "gui/window/polling.hpp"
#include "jobs_harness.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

class JobsWithEngine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::have_tool("zip")) GTEST_SKIP() << "zip is not installed";
        // The harness stubs engine.list to fail, and assigning a default EngineOps puts every real
        // operation back, listing included.
        h.app.seams.engine = EngineOps{};  // the real operations
        test::write_file(dir / "in/a.txt", "hello");
        test::write_file(dir / "in/sub/b.txt", std::string(3000, 'b'));
        // zip runs inside dir/in, so the entry names are a.txt and sub/b.txt with no leading
        // folders.
        ASSERT_EQ(test::run({"zip", "-qr", (dir / "a.zip").string(), "a.txt", "sub"}, dir / "in").status, 0);
    }
    // Launch, run the queued listing worker, then poll once; all three steps run on the test
    // thread, in that order.
    void open_and_poll(const fs::path& archive) {
        open_archive(h.app, archive);
        h.run_workers();
        poll_background_results(h.app);
    }
    // Members are destroyed in reverse order, so the harness and its app go before the folder is
    // removed.
    test::TempDir dir;
    test::JobHarness h;
};

TEST_F(JobsWithEngine, OpensARealZip) {
    open_and_poll(dir / "a.zip");
    auto* browsing = std::get_if<state::Browsing>(&h.app.state);
    // On failure the message shows the Error state's text, which is more useful than a bare
    // assertion.
    ASSERT_TRUE(browsing) << (std::holds_alternative<state::Error>(h.app.state)
                                  ? std::get<state::Error>(h.app.state).message
                                  : "");
    EXPECT_EQ(h.app.total_files, 2u);
    // 5 bytes of "hello" plus the 3000 bytes of b.txt.
    EXPECT_EQ(h.app.total_bytes, 3005u);
    EXPECT_EQ(h.app.archive_format, ArchiveFormat::Zip);
    EXPECT_EQ(h.app.recent_archives.front(), dir / "a.zip");
}

TEST_F(JobsWithEngine, DamagedArchiveReachesTheErrorViewWithTheEngineText) {
    // 204 bytes that the engine cannot parse as an archive.
    test::write_file(dir / "broken.zip", std::string("PK\x03\x04", 4) + std::string(200, '\x7f'));
    open_and_poll(dir / "broken.zip");
    auto* error = std::get_if<state::Error>(&h.app.state);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.starts_with("Failed to open archive: ")) << error->message;
    // The engine's own text must follow the fixed prefix.
    EXPECT_GT(error->message.size(), std::string("Failed to open archive: ").size());
    ASSERT_EQ(h.app.toasts.size(), 1u);
    EXPECT_EQ(h.app.toasts[0].message, "Open failed: " + error->message);
}

TEST_F(JobsWithEngine, TestsTheOpenArchive) {
    open_and_poll(dir / "a.zip");
    start_test(h.app);
    h.run_workers();
    poll_background_results(h.app);
    auto* done = std::get_if<state::TestDone>(&h.app.state);
    ASSERT_TRUE(done) << (std::holds_alternative<state::Error>(h.app.state)
                              ? std::get<state::Error>(h.app.state).message
                              : "");
    EXPECT_EQ(done->result.failed, 0u);
    EXPECT_EQ(done->result.passed, 2u);
    // Opening adds no record, so the test's record is the first one.
    EXPECT_TRUE(std::holds_alternative<JobCompleted>(h.app.jobs.at(0).status));
}

TEST_F(JobsWithEngine, ExtractsFromTheCommandLineWithoutAnOpenArchive) {
    // No archive is open, so the extract worker lists the archive itself before extracting.
    start_extract(h.app, dir / "a.zip", dir / "out");
    h.run_workers();
    poll_background_results(h.app);
    EXPECT_EQ(h.app.total_files, 2u) << "listed by the worker";
    ASSERT_TRUE(std::holds_alternative<state::ExtractDone>(h.app.state))
        << (std::holds_alternative<state::Error>(h.app.state) ? std::get<state::Error>(h.app.state).message : "");
    EXPECT_EQ(test::read_file(dir / "out/sub/b.txt"), std::string(3000, 'b'));
    // The progress counter advances once per extracted file.
    EXPECT_EQ(h.app.progress.load(), 2u);
    EXPECT_EQ(h.app.jobs.at(0).bytes, 3005u);
}

// Dropping another archive while a job runs opens it; the job's result is
// still collected, so its record ends and can be cleared.
TEST_F(JobsWithEngine, JobsWhoseViewWasLeftStillEnd) {
    test::write_file(dir / "in/c.txt", "see");
    ASSERT_EQ(test::run({"zip", "-q", (dir / "b.zip").string(), "c.txt"}, dir / "in").status, 0);
    // A plain file named blocked makes blocked/out impossible to create, so that extraction fails.
    test::write_file(dir / "blocked", "a file where the destination's folder should be");
    open_and_poll(dir / "a.zip");
    start_extract(h.app, dir / "a.zip", dir / "out");
    start_test(h.app);  // the test view left too, before its result is in
    open_archive(h.app, dir / "b.zip");
    start_extract(h.app, dir / "b.zip", dir / "blocked/out");
    // The batch extraction writes b.zip's contents to dir/b.
    start_batch_extract(h.app, {dir / "b.zip"});  // ends no other job's record
    h.run_workers();
    // All three records share one start time, so the failing one's duration is the full 1.5
    // seconds.
    h.advance(1.5);
    poll_background_results(h.app);

    // The shown state is that of the last launch, the batch extraction.
    ASSERT_TRUE(std::holds_alternative<state::ExtractDone>(h.app.state));
    // One record each for the extract of a.zip, the test and the failing extract; the opens and
    // the batch add none.
    ASSERT_EQ(h.app.jobs.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<JobCompleted>(h.app.jobs[0].status));
    EXPECT_EQ(h.app.jobs[0].bytes, 3005u);
    EXPECT_TRUE(std::holds_alternative<JobCompleted>(h.app.jobs[1].status));
    ASSERT_TRUE(std::holds_alternative<JobFailed>(h.app.jobs[2].status));
    EXPECT_DOUBLE_EQ(h.app.jobs[2].duration.value_or(0), 1.5);
    EXPECT_EQ(test::read_file(dir / "out/sub/b.txt"), std::string(3000, 'b'));
    EXPECT_TRUE(fs::exists(dir / "b/c.txt")) << "the batch extraction ran";
    std::vector<std::string> toasts;
    for (const auto& toast : h.app.toasts) toasts.push_back(toast.message);
    ASSERT_EQ(toasts.size(), 3u);
    EXPECT_EQ(toasts[0], "Extract completed: a.zip");
    EXPECT_EQ(toasts[1], "Test completed: a.zip");
    EXPECT_TRUE(toasts[2].starts_with("Extract failed: ")) << toasts[2];
    EXPECT_TRUE(h.app.running_jobs.empty());

    // Only the failed record survives clearing.
    clear_completed_records(h.app);
    ASSERT_EQ(h.app.jobs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<JobFailed>(h.app.jobs[0].status));
}

// A job left while an earlier one still runs keeps naming its own record
// when completed records are cleared in between.
TEST_F(JobsWithEngine, ClearingCompletedRecordsKeepsLeftJobsOnTheirRecords) {
    open_and_poll(dir / "a.zip");
    start_test(h.app);
    h.run_workers();
    poll_background_results(h.app);  // the test is done and completed in view
    // The extract's record sits at index 1, after the finished test's record.
    start_extract(h.app, dir / "a.zip", dir / "out");
    open_archive(h.app, dir / "a.zip");
    // Clearing removes the test's record, so the extract's record moves to index 0 while its
    // worker has not run yet.
    clear_completed_records(h.app);
    ASSERT_EQ(h.app.jobs.size(), 1u);
    h.run_workers();
    poll_background_results(h.app);
    EXPECT_TRUE(std::holds_alternative<JobCompleted>(h.app.jobs[0].status));
    EXPECT_EQ(h.app.jobs[0].kind, "Extract");
}

TEST_F(JobsWithEngine, TestOfAGood7zSaysOnlyZipIsTested) {
    if (!test::have_tool("7zz")) GTEST_SKIP() << "7zz missing";
    // -bd turns off the progress indicator and -bso0 silences 7-Zip's standard output.
    ASSERT_EQ(test::run({"7zz", "a", "-bd", "-bso0", (dir / "a.7z").string(), "a.txt"}, dir / "in").status, 0);
    open_and_poll(dir / "a.7z");
    ASSERT_TRUE(std::holds_alternative<state::Browsing>(h.app.state));
    start_test(h.app);
    h.run_workers();
    poll_background_results(h.app);
    auto* error = std::get_if<state::Error>(&h.app.state);
    ASSERT_TRUE(error);
    // The engine lists 7z but tests only ZIP, and the format name in the message is the enum's.
    EXPECT_EQ(error->message, "Test not supported for SevenZ format: only ZIP archives are tested");
}

}  // namespace
}  // namespace korvan
