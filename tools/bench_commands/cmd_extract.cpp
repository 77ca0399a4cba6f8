/*
 * Runs the bench "extract" command: exactly an archive and a destination, then prints the detected
 * format's name and the final progress count.
 */
#include <cstdio>
#include <string>

#include "bench_commands/commands.hpp"
#include "lib/engine.hpp"

namespace korvan::bench {

int cmd_extract(const Args& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: korvan-bench extract ARCHIVE DEST\n");
        return 2;
    }
    Progress progress{0};
    auto format = extract_archive(args[0], args[1], progress);
    if (!format) {
        std::fprintf(stderr, "%s\n", format.error().message().c_str());
        return 1;
    }
    // The format comes from the engine's result, not from the file name.
    std::printf("%s %zu\n", std::string(format_name(*format)).c_str(), progress.load());
    return 0;
}

}  // namespace korvan::bench
