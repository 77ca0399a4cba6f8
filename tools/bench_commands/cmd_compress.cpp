#include <cstdio>

#include "bench_commands/commands.hpp"

namespace korvan::bench {

int cmd_compress(const Args&) {
    std::fprintf(stderr, "compress: not available yet\n");
    return 2;
}

}  // namespace korvan::bench
