/*
 * Checks the job-record bookkeeping directly. add_job appends a running record stamped with the
 * harness clock and returns its index. complete_current_job and fail_current_job close the record
 * that current_job names, then clear current_job.
 */
#include <gtest/gtest.h>

#include "gui/core/jobs.hpp"
#include "jobs_harness.hpp"

namespace korvan {
namespace {

TEST(AddJob, AppendsARunningRecordAndReturnsItsIndex) {
    test::JobHarness h;
    EXPECT_EQ(add_job(h.app, "a.zip", "Extract"), 0u);
    add_job(h.app, "b.zip", "Test");
    add_job(h.app, "c.zip", "Compress");
    h.advance(2);
    // Moving the clock does not touch indices: after three earlier adds, the fourth record lands
    // at index 3.
    EXPECT_EQ(add_job(h.app, "d.zip", "Test"), 3u);
    const JobRecord& record = h.app.jobs.back();
    EXPECT_EQ(record.name, "d.zip");
    EXPECT_EQ(record.kind, "Test");
    EXPECT_TRUE(std::holds_alternative<JobRunning>(record.status));
    EXPECT_EQ(record.started, h.clock);
    // A fresh record has no duration, speed or byte count until it is completed.
    EXPECT_FALSE(record.duration || record.speed || record.bytes);
}

TEST(JobCompletion, CompletesOrFailsTheCurrentRecordOnce) {
    test::JobHarness h;
    h.app.current_job = add_job(h.app, "a.zip", "Extract");
    complete_current_job(h.app, 2.0, 50.0, 100);
    const JobRecord& done = h.app.jobs[0];
    EXPECT_TRUE(std::holds_alternative<JobCompleted>(done.status));
    EXPECT_EQ(done.duration, 2.0);
    EXPECT_EQ(done.speed, 50.0);
    EXPECT_EQ(done.bytes, 100u);
    // Completing clears current_job, so a second completion could not close the same record again.
    EXPECT_FALSE(h.app.current_job);

    h.app.current_job = add_job(h.app, "b.zip", "Test");
    h.advance(3);
    fail_current_job(h.app, "broken");
    const JobRecord& failed = h.app.jobs[1];
    ASSERT_TRUE(std::holds_alternative<JobFailed>(failed.status));
    EXPECT_EQ(std::get<JobFailed>(failed.status).message, "broken");
    // Duration is the clock at failure minus the record's start, here 3 seconds; a failure fills
    // no speed or bytes.
    EXPECT_DOUBLE_EQ(*failed.duration, 3.0);
    EXPECT_FALSE(failed.speed || failed.bytes);
}

TEST(JobCompletion, IndexOutOfRangeOrClockEarlierIsHarmless) {
    test::JobHarness h;
    // Index 4 names no record because jobs is empty; completing only clears current_job and adds
    // nothing.
    h.app.current_job = 4;
    complete_current_job(h.app, 1.0, std::nullopt, std::nullopt);
    EXPECT_FALSE(h.app.current_job);
    EXPECT_TRUE(h.app.jobs.empty());

    h.app.current_job = add_job(h.app, "a.zip", "Test");
    h.advance(-5);
    fail_current_job(h.app, "m");
    // With the clock moved back 5 seconds, the elapsed time would be negative, and the recorded
    // duration is 0 instead.
    EXPECT_EQ(h.app.jobs[0].duration, 0.0);
}

}  // namespace
}  // namespace korvan
