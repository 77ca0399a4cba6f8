#include "lib/engine.hpp"

namespace korvan {

Result<ArchiveTestResult> test_zip_archive(const fs::path&, Progress&) { return fail("ZIP 테스트는 아직 없습니다"); }

}  // namespace korvan
