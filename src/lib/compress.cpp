/*
 * Defines compress_files_parallel to fail for every input with an error, and is_macos_metadata to
 * answer false.
 */
#include "lib/engine.hpp"

namespace korvan {

Result<CompressResult> compress_files_parallel(const std::vector<std::string>&, const fs::path&,
                                               const CompressOptions&, Progress&) {
    return fail("ZIP 쓰기는 아직 없습니다");
}

bool is_macos_metadata(std::string_view) { return false; }

}  // namespace korvan
