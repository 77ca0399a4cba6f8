#include "lib/engine.hpp"

namespace korvan {

Result<std::vector<EntryInfo>> parse_central_directory(const fs::path&) { return fail("ZIP 읽기는 아직 없습니다"); }

}  // namespace korvan
