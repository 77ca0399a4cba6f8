#include <cstdio>

#include "bench_commands/commands.hpp"

namespace korvan::bench {

int cmd_extract(const Args&) {
    std::fprintf(stderr, "extract: not available yet\n");
    return 2;
}

}  // namespace korvan::bench
