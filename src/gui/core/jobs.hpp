// Job records: one line of the job queue per extraction, test or compression,
// and the jobs whose results are still to come.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gui/app.hpp"

namespace korvan {

// Appends a running record started now; returns its index in `jobs`.
std::size_t add_job(KorvanApp& app, std::string name, std::string kind);

// Seconds from `from` to now, 0 when the clock reads earlier.
double seconds_since(const KorvanApp& app, Instant from);

// Takes `current_job` and marks the record it names (if still in range) completed.
void complete_current_job(KorvanApp& app, double duration, std::optional<double> speed,
                          std::optional<std::uint64_t> bytes);

// Takes `current_job` and marks the record it names (if still in range) failed,
// with the time since the record started.
void fail_current_job(KorvanApp& app, const std::string& message);

// What a completed job's record shows.
struct JobEnd {
    double duration = 0.0;
    std::optional<double> speed;
    std::optional<std::uint64_t> bytes;
};
JobEnd extract_end(double seconds, std::uint64_t bytes);
JobEnd compress_end(const CompressResult& result);
JobEnd test_end(const ArchiveTestResult& result);

// Keeps the slot of the job that record `record` describes, so its result is
// collected even when its view is left.
void track_job(KorvanApp& app, std::size_t record, decltype(RunningJob::slot) slot, std::uint64_t bytes = 0);

// The byte count of the running extraction that fills `slot`, once its totals are known.
void note_job_bytes(KorvanApp& app, const ResultSlot<double>& slot, std::uint64_t bytes);

// Ends the records of the jobs whose view was left (the state no longer waits
// on their slot) once their results are in, each with its toast, and forgets
// the jobs whose records have ended. Called every frame after the result of
// the job in view was taken.
void collect_left_jobs(KorvanApp& app);

// "Clear Completed": drops the completed records; `current_job` and the
// running jobs keep naming the same records.
void clear_completed_records(KorvanApp& app);

}  // namespace korvan
