// Job records: one line of the job queue per extraction, test or compression.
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

}  // namespace korvan
