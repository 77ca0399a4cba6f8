#include "lib/sevenz/sevenz_archive.hpp"

namespace korvan::sevenz {

Result<std::vector<EntryInfo>> list_7z(const std::filesystem::path&) { return fail("7z 읽기는 아직 없습니다"); }
Result<void> extract_7z(const std::filesystem::path&, const std::filesystem::path&, Progress&) {
    return fail("7z 읽기는 아직 없습니다");
}

}  // namespace korvan::sevenz
