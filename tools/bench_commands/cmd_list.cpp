#include <cstdio>

#include "bench_commands/commands.hpp"

namespace korvan::bench {

int cmd_list(const Args&) {
    std::fprintf(stderr, "list: not available yet\n");
    return 2;
}

}  // namespace korvan::bench
