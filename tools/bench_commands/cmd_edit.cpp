/*
 * Runs the bench "edit" command: the archive, then a sequence of delete, rename and add operations
 * applied in the order given. Options are the fixed ones shown; the engine's counts and timing are
 * printed as "key value" lines, with exit status 2 on a usage error and 1 when the edit fails.
 */
#include <cstdio>
#include <string>

#include "bench_commands/commands.hpp"
#include "lib/engine.hpp"

namespace korvan::bench {
namespace {

constexpr const char* kEditUsage =
    "usage: korvan-bench edit ARCHIVE [--delete INDEX] [--rename INDEX NAME] [--add NAME PATH]\n";

// stoull accepts a sign and wraps "-1" to a huge value, so a leading '-' is rejected; used must
// cover the whole text, so "3x" fails, and empty text throws.
bool parse_index(const std::string& text, std::size_t& index) {
    try {
        std::size_t used = 0;
        const unsigned long long value = std::stoull(text, &used);
        index = static_cast<std::size_t>(value);
        return used == text.size() && text.front() != '-';
    } catch (const std::exception&) {
        return false;
    }
}

bool parse_ops(const Args& args, std::vector<ZipEditOp>& ops) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Arguments after this one, checked before reading i+1 or i+2.
        const std::size_t left = args.size() - i - 1;
        std::size_t index = 0;
        if (args[i] == "--delete" && left >= 1 && parse_index(args[i + 1], index)) {
            ops.push_back(ZipEditDelete{index});
            i += 1;
        } else if (args[i] == "--rename" && left >= 2 && parse_index(args[i + 1], index)) {
            ops.push_back(ZipEditRename{args[i + 2], index});
            i += 2;
        } else if (args[i] == "--add" && left >= 2) {
            ops.push_back(ZipEditAdd{args[i + 1], args[i + 2]});
            i += 2;
        } else {
            // An unknown word, a missing value or a bad index rejects the whole command line.
            return false;
        }
    }
    return true;
}

}  // namespace

int cmd_edit(const Args& args) {
    std::vector<ZipEditOp> ops;
    if (args.empty() || !parse_ops(args, ops)) {
        std::fputs(kEditUsage, stderr);
        return 2;
    }
    // What the application's edit job passes.
    CompressOptions options;
    options.level = 6;
    options.method = CompressMethod::Deflate;
    Progress progress{0};
    // Operations are passed as parsed; args[0] is the archive being edited.
    auto result = apply_zip_edits(args[0], ops, options, progress);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message().c_str());
        return 1;
    }
    std::printf("original_count %zu\nfinal_count %zu\nelapsed_secs %.3f\nprogress %zu\n", result->original_count,
                result->final_count, result->elapsed_secs, progress.load());
    return 0;
}

}  // namespace korvan::bench
