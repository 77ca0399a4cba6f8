#include "gui/core/jobs.hpp"

#include <utility>

namespace korvan {
namespace {

JobRecord* take_current_job(KorvanApp& app) {
    const std::optional<std::size_t> index = std::exchange(app.current_job, std::nullopt);
    if (!index || *index >= app.jobs.size()) return nullptr;
    return &app.jobs[*index];
}

}  // namespace

std::size_t add_job(KorvanApp& app, std::string name, std::string kind) {
    JobRecord record;
    record.name = std::move(name);
    record.kind = std::move(kind);
    record.started = app.seams.now();
    app.jobs.push_back(std::move(record));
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
    if (record == nullptr) return;
    record->status = JobCompleted{};
    record->duration = duration;
    record->speed = speed;
    record->bytes = bytes;
}

void fail_current_job(KorvanApp& app, const std::string& message) {
    JobRecord* record = take_current_job(app);
    if (record == nullptr) return;
    record->status = JobFailed{message};
    record->duration = seconds_since(app, record->started);
}

}  // namespace korvan
