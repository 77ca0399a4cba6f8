// Command-line driver of the engine, for benchmarks and diagnostics:
//   korvan-bench list ARCHIVE
//   korvan-bench test ARCHIVE
//   korvan-bench extract ARCHIVE DEST
//   korvan-bench compress OUT INPUT... [options]
//   korvan-bench edit ARCHIVE [edits]
#include <cstdio>
#include <string_view>

#include "bench_commands/commands.hpp"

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
    if (argc >= 2) {
        const Args args(argv + 2, argv + argc);
        for (const auto& command : commands) {
            if (command.name == argv[1]) return command.run(args);
        }
    }
    std::fprintf(stderr, "usage: korvan-bench list|test|extract|compress|edit ...\n");
    return 2;
}
