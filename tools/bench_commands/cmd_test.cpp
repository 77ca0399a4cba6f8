#include <cstdio>

#include "bench_commands/commands.hpp"

namespace korvan::bench {

int cmd_test(const Args&) {
    std::fprintf(stderr, "test: not available yet\n");
    return 2;
}

}  // namespace korvan::bench
