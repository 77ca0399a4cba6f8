// Command-line driver of the engine, for benchmarks and diagnostics.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvan-bench COMMAND ...\n");
        return 2;
    }
    std::fprintf(stderr, "unknown command: %s\n", argv[1]);
    return 2;
}
