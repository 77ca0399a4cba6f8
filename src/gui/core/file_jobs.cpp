#include "gui/core/file_jobs.hpp"

#include <utility>

#include "gui/core/fs_listing.hpp"
#include "gui/core/toasts.hpp"
#include "gui/core/workers.hpp"

namespace korvan {
namespace {

// Whether the archive shown is still the one `job` read its entry from.
bool same_listing(const KorvanApp& app, const FileJob& job) {
    return std::holds_alternative<state::Browsing>(app.state) && app.archive_path == job.archive &&
           app.archive_identity == job.identity;
}

// Ends one job whose result is in.
void end_file_job(KorvanApp& app, const FileJob& job, SlotResult<std::string> result) {
    if (!result) {
        toast_error(app, std::move(result.error()));
    } else if (job.delete_entry && !same_listing(app, job)) {
        toast_warn(app, "The archive shown changed: the written entry was not marked for deletion");
    } else {
        if (job.delete_entry) {
            std::get<state::Browsing>(app.state).pending_edits.emplace_back(std::in_place_type<ZipEditDelete>,
                                                                            *job.delete_entry);
        }
        toast_info(app, std::move(*result));
    }
    refresh_target_dir(app);
}

}  // namespace

void start_file_job(KorvanApp& app, FileJob job, FileWork work) {
    job.slot = ResultSlot<std::string>{};
    app.seams.spawn([work = std::move(work), slot = job.slot] { run_file_job(work, slot); });
    app.file_jobs.push_back(std::move(job));
}

void collect_file_jobs(KorvanApp& app) {
    // Taken out first: ending a job may not meet the list half-changed.
    std::vector<FileJob> running = std::exchange(app.file_jobs, {});
    std::vector<FileJob> waiting;
    for (FileJob& job : running) {
        if (auto result = job.slot.take()) {
            end_file_job(app, job, std::move(*result));
        } else {
            waiting.push_back(std::move(job));
        }
    }
    // Jobs started while these ended come after them.
    waiting.insert(waiting.end(), std::make_move_iterator(app.file_jobs.begin()),
                   std::make_move_iterator(app.file_jobs.end()));
    app.file_jobs = std::move(waiting);
}

}  // namespace korvan
