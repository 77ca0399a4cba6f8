/*
 * Runs the bench "compress" command: the first argument is the output, the rest are inputs and
 * options. The options fill a CompressOptions, the engine compresses in parallel while advancing a
 * progress counter, and the result is printed as "key value" lines. The exit status is 2 on a
 * usage error, 1 when the engine fails, 0 otherwise.
 */
#include <cstdio>
#include <optional>
#include <string_view>

#include "bench_commands/commands.hpp"
#include "lib/engine.hpp"

namespace korvan::bench {
namespace {

constexpr const char* kCompressUsage =
    "usage: korvan-bench compress OUT INPUT... [--method auto|store|deflate|bzip2|zstd] [--level N]\n"
    "       [--encrypt zipcrypto|aes256 --password P] [--keep-metadata]\n";

// Names are matched exactly and case-sensitively; any other word gives nullopt and thus a usage
// error.
std::optional<CompressMethod> parse_method(std::string_view text) {
    if (text == "auto") return CompressMethod::Auto;
    if (text == "store") return CompressMethod::Store;
    if (text == "deflate") return CompressMethod::Deflate;
    if (text == "bzip2") return CompressMethod::Bzip2;
    if (text == "zstd") return CompressMethod::Zstd;
    return std::nullopt;
}

std::optional<EncryptionKind> parse_encryption(std::string_view text) {
    if (text == "zipcrypto") return EncryptionKind::ZipCrypto;
    if (text == "aes256") return EncryptionKind::Aes256;
    return std::nullopt;
}

// Only the printed "method" line uses these names; "?" covers a value outside the listed ones.
std::string_view method_name(CompressMethod method) {
    switch (method) {
        case CompressMethod::Auto: return "Auto";
        case CompressMethod::Store: return "Store";
        case CompressMethod::Deflate: return "Deflate";
        case CompressMethod::Bzip2: return "Bzip2";
        case CompressMethod::Zstd: return "Zstd";
    }
    return "?";
}

// Options after OUT; false on a usage error.
bool parse_options(const Args& args, std::vector<std::string>& inputs, CompressOptions& options) {
    // Metadata is skipped unless --keep-metadata appears anywhere among the options.
    options.skip_macos_metadata = true;
    // Starts at 1 because args[0] is OUT.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // An option needing a value but given last falls through to the "--" branch and fails,
        // e.g. a trailing "--level".
        const bool has_value = i + 1 < args.size();
        if (arg == "--keep-metadata") {
            options.skip_macos_metadata = false;
        } else if (arg == "--method" && has_value) {
            auto method = parse_method(args[++i]);
            if (!method) return false;
            options.method = *method;
        } else if (arg == "--level" && has_value) {
            try {
                // stoll parses a leading number and throws on none or on overflow: "abc" is a
                // usage error, while "12x" gives level 12.
                options.level = std::stoll(args[++i]);
            } catch (const std::exception&) {
                return false;
            }
        } else if (arg == "--encrypt" && has_value) {
            auto kind = parse_encryption(args[++i]);
            if (!kind) return false;
            options.encryption = *kind;
        } else if (arg == "--password" && has_value) {
            options.password = args[++i];
        } else if (arg.starts_with("--")) {
            return false;
        } else {
            // Anything not starting with "--" is an input, so inputs and options may be mixed in
            // any order.
            inputs.push_back(args[i]);
        }
    }
    // Encryption without a password is a usage error; a password without encryption is accepted.
    return options.encryption == EncryptionKind::NoEncryption || options.password.has_value();
}

}  // namespace

int cmd_compress(const Args& args) {
    std::vector<std::string> inputs;
    CompressOptions options;
    // parse_options runs only when OUT exists, and at least one input is required.
    if (args.empty() || !parse_options(args, inputs, options) || inputs.empty()) {
        std::fputs(kCompressUsage, stderr);
        return 2;
    }
    Progress progress{0};
    auto result = compress_files_parallel(inputs, args[0], options, progress);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message().c_str());
        return 1;
    }
    std::printf("output %s\nfiles %zu\noriginal_size %llu\ncompressed_size %llu\nelapsed_secs %.3f\nmethod %s\n",
                result->output_files.front().c_str(), result->file_count,
                static_cast<unsigned long long>(result->original_size),
                static_cast<unsigned long long>(result->compressed_size), result->elapsed_secs,
                std::string(method_name(result->method)).c_str());
    // The counter the engine advanced during compression, printed after the summary.
    std::printf("progress %zu\n", progress.load());
    return 0;
}

}  // namespace korvan::bench
