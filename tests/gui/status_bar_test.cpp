// The status bar and the job queue: their texts, the rows of each kind of
// record, the newest twenty and "Clear Completed".
#include <gtest/gtest.h>

#include "gui/core/jobs.hpp"
#include "gui/window/progress_views.hpp"
#include "gui/window/status_bar.hpp"
#include "gui_support/fake_platform.hpp"
#include "gui_support/headless_ui.hpp"
#include "jobs_harness.hpp"

namespace korvan {
namespace {

using namespace std::chrono_literals;
using test::HeadlessUi;

// With no archive the status bar shows Ready. The target folder gets an arrow prefix, and the jobs
// button names the action a click takes, so a shown queue reads Hide Jobs. In the third case the
// expected texts put U+FFFD where the path's bytes were.
TEST(StatusTexts, ArchivePathTargetFolderAndJobsSwitch) {
    struct Case {
        std::optional<fs::path> archive;
        fs::path target;
        bool queue_shown;
        StatusTexts expected;
    };
    const Case cases[] = {
        {std::nullopt, "/home/x", false, {"Ready", "➡ /home/x", "Show Jobs"}},
        {"/data/a.zip", "/", true, {"/data/a.zip", "➡ /", "Hide Jobs"}},
        {"/data/\xff\xfe.zip", "/tmp/caf\xe9", false, {"/data/\uFFFD\uFFFD.zip", "➡ /tmp/caf\uFFFD", "Show Jobs"}},
    };
    for (const Case& c : cases) {
        KorvanApp app;
        app.archive_path = c.archive;
        app.target_pane.current_dir = c.target;
        app.show_job_queue = c.queue_shown;
        const StatusTexts got = status_texts(app);
        EXPECT_EQ(got.archive, c.expected.archive);
        EXPECT_EQ(got.target, c.expected.target);
        EXPECT_EQ(got.jobs, c.expected.jobs);
    }
}

// Builds an Extract record for a.zip. Duration, speed and bytes stay empty unless given, which is
// how the cases model jobs that never reported them.
JobRecord record(JobStatus status, Instant started, std::optional<double> duration = std::nullopt,
                 std::optional<double> speed = std::nullopt, std::optional<std::uint64_t> bytes = std::nullopt) {
    JobRecord r;
    r.name = "a.zip";
    r.kind = "Extract";
    r.status = std::move(status);
    r.started = started;
    r.duration = duration;
    r.speed = speed;
    r.bytes = bytes;
    return r;
}

TEST(JobRowTexts, EachStatusWithItsTimesSpeedAndSize) {
    test::JobHarness h;
    const Instant now = h.clock;
    using S = std::optional<std::string>;
    struct Case {
        const char* what;
        JobRecord record;
        std::string status;
        S speed, duration, size, message;
    };
    // A running job shows the time from started to the harness clock with one decimal, so 2340 ms
    // gives 2.3s, and a start after the clock gives 0.0s. An ended job shows its stored duration
    // with two decimals. A speed of 1536.99 B/s shows as 1.5 KiB/s and 20 << 20 bytes as 20.0 MiB.
    // A NaN speed prints as 0 B/s, and an ended record without a duration shows none.
    const Case cases[] = {
        {"running", record(JobRunning{}, now - 2340ms), "", {}, "2.3s", {}, {}},
        {"running, clock earlier", record(JobRunning{}, now + 5s), "", {}, "0.0s", {}, {}},
        {"finished test", record(JobCompleted{}, now - 9s, 1.5), "OK", {}, "1.50s", {}, {}},
        {"finished extraction", record(JobCompleted{}, now, 0.125, 1536.99, 20u << 20), "OK", "1.5 KiB/s", "0.12s",
         "20.0 MiB", {}},
        {"failed", record(JobFailed{"ZIP 파일 파싱 실패"}, now, 0.25), "X", {}, "0.25s", {}, "ZIP 파일 파싱 실패"},
        {"abandoned, ended without a time", record(JobCompleted{}, now), "OK", {}, {}, {}, {}},
        {"speed not a number", record(JobCompleted{}, now, 1.0, std::nan("")), "OK", "0 B/s", "1.00s", {}, {}},
    };
    for (const Case& c : cases) {
        const JobRowTexts got = job_row_texts(h.app, c.record);
        EXPECT_EQ(got.status, c.status) << c.what;
        EXPECT_EQ(got.speed, c.speed) << c.what;
        EXPECT_EQ(got.duration, c.duration) << c.what;
        EXPECT_EQ(got.size, c.size) << c.what;
        EXPECT_EQ(got.message, c.message) << c.what;
    }
}

TEST(ClearCompleted, KeepsRunningAndFailedAndFollowsTheCurrentJob) {
    test::JobHarness h;
    KorvanApp& app = h.app;
    // Records 0 and 2 are completed and are removed. The failed record moves to index 0 and the
    // running one from 3 to 1, so current_job must be remapped to 1.
    app.jobs = {record(JobCompleted{}, h.clock), record(JobFailed{"broken"}, h.clock), record(JobCompleted{}, h.clock),
                record(JobRunning{}, h.clock)};
    app.jobs[3].name = "running.zip";
    app.current_job = 3;
    clear_completed_jobs(app);
    ASSERT_EQ(app.jobs.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<JobFailed>(app.jobs[0].status));
    EXPECT_EQ(app.current_job, 1u);
    // The running job's end completes its own record.
    complete_current_job(app, 2.0, std::nullopt, std::nullopt);
    EXPECT_EQ(app.jobs[1].name, "running.zip");
    EXPECT_TRUE(std::holds_alternative<JobCompleted>(app.jobs[1].status));
    EXPECT_TRUE(std::holds_alternative<JobFailed>(app.jobs[0].status));
}

// The window with the job queue shown.
struct JobQueue : ::testing::Test {
    // Members are built in the order declared, so the UI exists before the harness. app is a
    // reference into the harness's own app.
    HeadlessUi ui;
    test::FakePlatform os;
    test::JobHarness h;
    KorvanApp& app = h.app;

    JobQueue() {
        // The app's platform seam points at the fixture's fake, which lives as long as the app
        // does.
        app.seams.platform = &os;
        app.show_job_queue = true;
    }
    // Draws one whole app frame and returns the probe's record of the items that frame placed.
    const probe::Recorder& frame() {
        ui.app_frame(app);
        return ui.probe();
    }
};

TEST_F(JobQueue, EmptyQueueSaysNoJobs) {
    EXPECT_TRUE(frame().has("jobs.none"));
    EXPECT_FALSE(ui.probe().has("jobs.row0"));
}

TEST_F(JobQueue, ShowsTheTwentyNewestNewestFirst) {
    // Record i is named with i+1 letters and runs when i is odd. Newest first puts record 24 (25
    // letters) at row0 and record 5 (6 letters) at row19, so records 0 to 4 are not shown.
    for (int i = 0; i < 25; ++i) {
        app.jobs.push_back(record(i % 2 ? JobStatus(JobRunning{}) : JobStatus(JobCompleted{}), h.clock, 1.0));
        app.jobs.back().name = std::string(static_cast<std::size_t>(i + 1), 'w');
    }
    const auto& items = frame().items;
    EXPECT_FALSE(ui.probe().has("jobs.none"));
    EXPECT_TRUE(ui.probe().has("jobs.row19"));
    EXPECT_FALSE(ui.probe().has("jobs.row20"));
    ASSERT_TRUE(ui.probe().has("jobs.row0.name"));
    // Each name's width is checked against the same text measured at size 11.
    EXPECT_FLOAT_EQ(items.at("jobs.row0.name").width(), measure_text(std::string(25, 'w'), 11).x);
    EXPECT_FLOAT_EQ(items.at("jobs.row19.name").width(), measure_text(std::string(6, 'w'), 11).x);
    EXPECT_TRUE(ui.probe().has("jobs.row1.spinner"));  // record 23 runs
    EXPECT_FALSE(ui.probe().has("jobs.row0.spinner"));
    EXPECT_LT(items.at("jobs.row0").max.y, items.at("jobs.row1").min.y);
    // The view only limits what is shown; all 25 records remain in app.jobs.
    EXPECT_EQ(app.jobs.size(), 25u);
}

TEST_F(JobQueue, RightGroupRunsFromTheRightEdge) {
    app.jobs = {record(JobCompleted{}, h.clock, 0.5, 4096.0, 8192)};
    const auto& items = frame().items;
    // The right-hand group is laid out from the row's right edge. Speed ends within a pixel of
    // that edge, then duration, size and name each end left of the item after them.
    const probe::Rect row = items.at("jobs.row0");
    EXPECT_NEAR(items.at("jobs.row0.speed").max.x, row.max.x, 1);
    EXPECT_LT(items.at("jobs.row0.duration").max.x, items.at("jobs.row0.speed").min.x);
    EXPECT_LT(items.at("jobs.row0.size").max.x, items.at("jobs.row0.duration").min.x);
    EXPECT_LT(items.at("jobs.row0.name").max.x, items.at("jobs.row0.size").min.x);
}

TEST_F(JobQueue, ButtonsClearCompletedAndHideTheQueue) {
    app.jobs = {record(JobCompleted{}, h.clock, 1.0), record(JobRunning{}, h.clock)};
    app.current_job = 1;
    frame();
    // Clearing drops the completed record at index 0, so the running job's index moves from 1 to
    // 0.
    ui.click_app(ui.probe().items.at("jobs.clear").center(), app);
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.current_job, 0u);

    frame();
    // The status bar's jobs button toggles the queue, so the next frame draws no queue window.
    ui.click_app(ui.probe().items.at("status.jobs").center(), app);
    EXPECT_FALSE(app.show_job_queue);
    EXPECT_FALSE(frame().has("korvan.job_queue"));
}

}  // namespace
}  // namespace korvan
