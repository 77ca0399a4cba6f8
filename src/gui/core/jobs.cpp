/*
 * Keeps the job queue's records in step with the workers. A launcher adds a record through add_job
 * and, for jobs it tracks, a RunningJob pairing that record's index with the worker's result slot.
 * The job in view is ended through current_job by complete_current_job or fail_current_job. Jobs
 * whose view was left are ended by collect_left_jobs, which polls their slots every frame, turns
 * each result into a JobEnd and posts a toast. Both paths clear current_job for the record they
 * end. clear_completed_records removes finished records and shifts every stored index down to
 * match.
 */
#include "gui/core/jobs.hpp"

#include <algorithm>
#include <utility>

#include "gui/core/toasts.hpp"

namespace korvan {
namespace {

JobRecord* take_current_job(KorvanApp& app) {
    // The exchange clears current_job even when its index is stale, so a stale index is dropped,
    // not kept.
    const std::optional<std::size_t> index = std::exchange(app.current_job, std::nullopt);
    if (!index || *index >= app.jobs.size()) return nullptr;
    return &app.jobs[*index];
}

void complete_record(JobRecord& record, const JobEnd& end) {
    record.status = JobCompleted{};
    record.duration = end.duration;
    record.speed = end.speed;
    record.bytes = end.bytes;
}

void fail_record(const KorvanApp& app, JobRecord& record, const std::string& message) {
    record.status = JobFailed{message};
    // A failed record carries no speed or bytes.
    record.duration = seconds_since(app, record.started);
}

std::optional<double> speed_of(double bytes, double seconds) {
    // Zero or negative time gives no speed instead of an infinite one.
    return seconds > 0 ? std::optional(bytes / seconds) : std::nullopt;
}

// Whether the state still waits on `job`'s slot: then polling takes its result.
bool in_view(const KorvanApp& app, const RunningJob& job) {
    // A job is in view only while the state is the matching running state and the app's slot for
    // that state is this job's own slot. Once a newer job of the same kind replaces the app's
    // slot, the older job counts as left.
    if (const auto* slot = std::get_if<ResultSlot<double>>(&job.slot)) {
        return std::holds_alternative<state::Extracting>(app.state) && slot->same_as(app.extract_slot);
    }
    if (const auto* slot = std::get_if<ResultSlot<CompressResult>>(&job.slot)) {
        return std::holds_alternative<state::Compressing>(app.state) && slot->same_as(app.compress_slot);
    }
    const auto& slot = std::get<ResultSlot<ArchiveTestResult>>(job.slot);
    return std::holds_alternative<state::Testing>(app.state) && slot.same_as(app.test_slot);
}

// The record's end when the job's result is in: the error text, or what the record shows.
std::optional<SlotResult<JobEnd>> take_end(const RunningJob& job) {
    return std::visit(
        [&job](const auto& slot) -> std::optional<SlotResult<JobEnd>> {
            auto taken = slot.take();
            // No result yet: the job is tried again on the next frame.
            if (!taken) return std::nullopt;
            if (!*taken) return std::unexpected(std::move(taken->error()));
            using Value = std::decay_t<decltype(**taken)>;
            // The worker returns only seconds, so the byte count comes from the RunningJob, as set
            // by note_job_bytes.
            if constexpr (std::is_same_v<Value, double>) return extract_end(**taken, job.bytes);
            if constexpr (std::is_same_v<Value, CompressResult>) return compress_end(**taken);
            if constexpr (std::is_same_v<Value, ArchiveTestResult>) return test_end(**taken);
        },
        job.slot);
}

// Ends a left job's record with its result, and tells the user, who no longer sees its view.
void end_left_job(KorvanApp& app, const RunningJob& job, SlotResult<JobEnd> end) {
    JobRecord& record = app.jobs[job.record];
    if (app.current_job == job.record) app.current_job.reset();  // no later job may end it again
    if (!end) {
        fail_record(app, record, end.error());
        add_toast(app, Toast::error(record.kind + " failed: " + end.error(), app.seams.now()));
        return;
    }
    complete_record(record, *end);
    add_toast(app, Toast::info(record.kind + " completed: " + record.name, app.seams.now()));
}

bool still_running(const KorvanApp& app, const RunningJob& job) {
    // False for an index past the end or for a record no longer JobRunning; such jobs are dropped.
    return job.record < app.jobs.size() && std::holds_alternative<JobRunning>(app.jobs[job.record].status);
}

}  // namespace

std::size_t add_job(KorvanApp& app, std::string name, std::string kind) {
    JobRecord record;
    record.name = std::move(name);
    record.kind = std::move(kind);
    record.started = app.seams.now();
    app.jobs.push_back(std::move(record));
    // This index stays valid until clear_completed_records shifts it.
    return app.jobs.size() - 1;
}

double seconds_since(const KorvanApp& app, Instant from) {
    const auto elapsed = app.seams.now() - from;
    if (elapsed.count() < 0) return 0.0;
    return std::chrono::duration<double>(elapsed).count();
}

void complete_current_job(KorvanApp& app, double duration, std::optional<double> speed,
                          std::optional<std::uint64_t> bytes) {
    JobRecord* record = take_current_job(app);
    if (record != nullptr) complete_record(*record, {duration, speed, bytes});
}

void fail_current_job(KorvanApp& app, const std::string& message) {
    JobRecord* record = take_current_job(app);
    if (record != nullptr) fail_record(app, *record, message);
}

JobEnd extract_end(double seconds, std::uint64_t bytes) {
    // For example, 200000000 bytes in 4 s gives a speed of 50000000 bytes per second.
    return {seconds, speed_of(double(bytes), seconds), bytes};
}

JobEnd compress_end(const CompressResult& result) {
    // Speed is measured on the original size, but the bytes shown are the compressed size. For
    // example, 100 MB packed to 40 MB in 2 s shows 50 MB/s and 40 MB.
    return {result.elapsed_secs, speed_of(double(result.original_size), result.elapsed_secs),
            result.compressed_size};
}

JobEnd test_end(const ArchiveTestResult& result) { return {result.elapsed_secs, std::nullopt, std::nullopt}; }

void track_job(KorvanApp& app, std::size_t record, decltype(RunningJob::slot) slot, std::uint64_t bytes) {
    app.running_jobs.push_back(RunningJob{record, std::move(slot), bytes});
}

void note_job_bytes(KorvanApp& app, const ResultSlot<double>& slot, std::uint64_t bytes) {
    for (RunningJob& job : app.running_jobs) {
        const auto* own = std::get_if<ResultSlot<double>>(&job.slot);
        // Every running job sharing this slot gets the count. Extractions whose totals arrive
        // after launch start at 0.
        if (own != nullptr && own->same_as(slot)) job.bytes = bytes;
    }
}

void collect_left_jobs(KorvanApp& app) {
    for (const RunningJob& job : app.running_jobs) {
        // The job in view is skipped, because polling that view takes its result and ends it
        // through current_job.
        if (!still_running(app, job) || in_view(app, job)) continue;
        if (auto end = take_end(job)) end_left_job(app, job, std::move(*end));
    }
    // Erasing after the loop leaves the iteration undisturbed. It drops the jobs just ended and
    // any ended by the other path.
    std::erase_if(app.running_jobs, [&app](const RunningJob& job) { return !still_running(app, job); });
}

void clear_completed_records(KorvanApp& app) {
    const auto completed = [](const JobRecord& r) { return std::holds_alternative<JobCompleted>(r.status); };
    // Records before `index` that go, so the index of one that stays can follow it.
    const auto removed_before = [&](std::size_t index) {
        return static_cast<std::size_t>(
            std::count_if(app.jobs.begin(), app.jobs.begin() + static_cast<std::ptrdiff_t>(index), completed));
    };
    // An out-of-range current_job is left as it is.
    if (app.current_job && *app.current_job < app.jobs.size()) {
        if (completed(app.jobs[*app.current_job])) {
            app.current_job.reset();
        } else {
            *app.current_job -= removed_before(*app.current_job);
        }
    }
    // Tracked jobs of ended records go first, so every remaining job names a running record, which
    // is never among those erased.
    std::erase_if(app.running_jobs, [&app](const RunningJob& job) { return !still_running(app, job); });
    for (RunningJob& job : app.running_jobs) job.record -= removed_before(job.record);
    // Erased last, because removed_before counts over the vector as it was before.
    std::erase_if(app.jobs, completed);
}

}  // namespace korvan
