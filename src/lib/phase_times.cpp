/*
 * Times a named phase from construction to destruction in wall-clock and process CPU seconds and
 * passes both to a process-wide reporter. The reporter is captured when the phase starts, so
 * changing it midway leaves a running phase alone; with none set, no clock is read.
 */
#include "lib/phase_times.hpp"

#include <atomic>

namespace korvan::phases {
namespace {

std::atomic<Reporter> current{nullptr};

double seconds_between(const timespec& from, const timespec& to) {
    // A negative nanosecond part borrows from the seconds: {1 s, 900000000 ns} to {2 s, 100000000
    // ns} gives 1 - 0.8 = 0.2 s.
    return double(to.tv_sec - from.tv_sec) + double(to.tv_nsec - from.tv_nsec) * 1e-9;
}

}  // namespace

void set_reporter(Reporter reporter) { current.store(reporter, std::memory_order_relaxed); }

Reporter reporter() { return current.load(std::memory_order_relaxed); }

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
    reporter_(name_, seconds_between(wall_, wall), seconds_between(cpu_, cpu));
}

}  // namespace korvan::phases
