// The status bar and, above it, the job queue panel.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "gui/app.hpp"

namespace korvan {

// The open archive's path (or "Ready"), the target pane's folder and the
// "Show Jobs" / "Hide Jobs" switch. Recorded for tests as "status.archive",
// "status.target" and "status.jobs".
void render_status_bar(KorvanApp& app);

// What the status bar says; paths as UTF-8, invalid bytes as U+FFFD.
struct StatusTexts {
    std::string archive;  // the open archive's path, or "Ready"
    std::string target;   // "➡ " and the target pane's folder
    std::string jobs;     // "Show Jobs" or "Hide Jobs"
};
StatusTexts status_texts(const KorvanApp& app);

// "Job Queue" with "Clear Completed", then the newest records, newest first.
// Recorded as "jobs.clear", "jobs.none" and "jobs.row<n>" (n from the top).
void render_job_queue(KorvanApp& app);

// The queue shows at most this many records.
inline constexpr std::size_t kShownJobs = 20;

// One record's line; `row` names it for tests.
void render_job_row(const KorvanApp& app, const JobRecord& record, std::size_t row);

// What a record's line says, apart from the running spinner: the status text
// ("OK", "X", empty while running) and the texts of the right-hand group.
struct JobRowTexts {
    std::string status;
    std::optional<std::string> speed;     // "12.0 MiB/s"
    std::optional<std::string> duration;  // "1.25s" when ended, "0.4s" while running
    std::optional<std::string> size;
    std::optional<std::string> message;  // of a failed job
};
JobRowTexts job_row_texts(const KorvanApp& app, const JobRecord& record);

// "Clear Completed": drops the completed records; `current_job` keeps naming
// the same record.
void clear_completed_jobs(KorvanApp& app);

}  // namespace korvan
