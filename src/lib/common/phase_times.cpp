/*
 * Times a phase by reading the monotonic and process-CPU clocks at construction and at
 * destruction, and hands the differences to the reporter captured at construction. With no
 * reporter, no clock is read.
 */
#include "lib/common/phase_times.hpp"

#include <atomic>

namespace korvan::phases {
namespace {

std::atomic<Reporter> current_reporter{nullptr};

double phase_seconds(const timespec& from, const timespec& to) {
    // The nanosecond difference may be negative. From 1.9 s to 2.1 s this gives 1 + (-0.8) = 0.2.
    return double(to.tv_sec - from.tv_sec) + double(to.tv_nsec - from.tv_nsec) * 1e-9;
}

}  // namespace

void set_reporter(Reporter reporter) { current_reporter.store(reporter, std::memory_order_relaxed); }

Reporter reporter() { return current_reporter.load(std::memory_order_relaxed); }

// Captured once, so a phase reports to the reporter that was set when it began.
Phase::Phase(std::string_view name) : name_(name), reporter_(reporter()) {
    if (reporter_ == nullptr) return;
    ::clock_gettime(CLOCK_MONOTONIC, &wall_);
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_);
}

Phase::~Phase() {
    if (reporter_ == nullptr) return;
    timespec wall{}, cpu{};
    ::clock_gettime(CLOCK_MONOTONIC, &wall);
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    reporter_(name_, phase_seconds(wall_, wall), phase_seconds(cpu_, cpu));
}

}  // namespace korvan::phases
