#include "lib/zip/zip_archive.hpp"

namespace korvan::zip {

Result<void> extract_zip_archive(const std::filesystem::path&, const std::filesystem::path&, Progress&) {
    return fail("ZIP 해제는 아직 없습니다");
}

}  // namespace korvan::zip
