// Optional timing of an operation's phases, for benchmarks and diagnostics.
// Off unless a reporter is set (korvan-bench sets one); when off, a phase
// costs one atomic load.
#pragma once

#include <ctime>
#include <string_view>

namespace korvan::phases {

// Receives one finished phase: its wall seconds and the process's CPU seconds
// (every thread) spent meanwhile. Called on the thread that ran the phase.
using Reporter = void (*)(std::string_view phase, double wall_secs, double cpu_secs);

// Process-wide; set before an operation starts, not while one runs.
void set_reporter(Reporter reporter);
Reporter reporter();

// Times the phase from construction to destruction when a reporter is set.
class Phase {
public:
    explicit Phase(std::string_view name);
    Phase(const Phase&) = delete;
    Phase& operator=(const Phase&) = delete;
    ~Phase();

private:
    std::string_view name_;
    Reporter reporter_;
    timespec wall_{};
    timespec cpu_{};
};

}  // namespace korvan::phases
