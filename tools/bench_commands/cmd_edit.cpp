#include <cstdio>

#include "bench_commands/commands.hpp"

namespace korvan::bench {

int cmd_edit(const Args&) {
    std::fprintf(stderr, "edit: not available yet\n");
    return 2;
}

}  // namespace korvan::bench
