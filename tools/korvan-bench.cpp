// Command-line driver of the engine, for benchmarks and diagnostics:
//   korvan-bench list ARCHIVE
//   korvan-bench test ARCHIVE
//   korvan-bench extract ARCHIVE DEST
//   korvan-bench compress OUT INPUT... [options]
//   korvan-bench edit ARCHIVE [edits]
// With KORVAN_BENCH_PHASES set, the engine's phases and the whole command are
// timed on standard error: wall seconds, CPU seconds of all threads, and
// their ratio (how many cores were busy on average).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench_commands/commands.hpp"
#include "lib/common/allocator.hpp"
#include "lib/common/phase_times.hpp"

namespace {

void print_phase(std::string_view phase, double wall_secs, double cpu_secs) {
    std::fprintf(stderr, "phase %-16.*s wall %7.3f s  cpu %7.3f s  cores %5.2f\n", static_cast<int>(phase.size()),
                 phase.data(), wall_secs, cpu_secs, wall_secs > 0 ? cpu_secs / wall_secs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvan::bench;
    struct Command {
        std::string_view name;
        int (*run)(const Args&);
    };
    constexpr Command commands[] = {
        {"list", cmd_list}, {"test", cmd_test}, {"extract", cmd_extract},
        {"compress", cmd_compress}, {"edit", cmd_edit},
    };
    korvan::allocator::keep_freed_memory();
    if (std::getenv("KORVAN_BENCH_PHASES") != nullptr) korvan::phases::set_reporter(print_phase);
    if (argc >= 2) {
        const Args args(argv + 2, argv + argc);
        const korvan::phases::Phase whole("whole command");
        for (const auto& command : commands) {
            if (command.name == argv[1]) return command.run(args);
        }
    }
    std::fprintf(stderr, "usage: korvan-bench list|test|extract|compress|edit ...\n");
    return 2;
}
