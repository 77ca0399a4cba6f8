/*
 * Tests a zip archive's entries through the engine, prints the tested, passed and failed counts,
 * then one tab-separated line per failed entry with its expected and actual CRC.
 */
#include <cstdio>

#include "bench_commands/commands.hpp"
#include "lib/engine.hpp"

namespace korvan::bench {

int cmd_test(const Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: korvan-bench test ARCHIVE\n");
        return 2;
    }
    Progress progress{0};
    auto result = test_zip_archive(args[0], progress);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message().c_str());
        return 1;
    }
    std::printf("tested %zu passed %zu failed %zu\n", result->tested, result->passed, result->failed);
    for (const auto& entry : result->entries) {
        // Entries that passed get no line of their own.
        if (entry.ok) continue;
        // Both CRCs print as eight zero-padded uppercase hex digits, the same form the list
        // command uses.
        std::printf("FAILED\t%s\texpected %08X\tactual %08X\n", entry.name.c_str(),
                    static_cast<unsigned>(entry.expected_crc), static_cast<unsigned>(entry.actual_crc));
    }
    return 0;
}

}  // namespace korvan::bench
