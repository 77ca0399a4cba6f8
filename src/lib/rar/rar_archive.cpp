#include "lib/rar/rar_archive.hpp"

namespace korvan::rar {

Result<std::vector<EntryInfo>> list_rar(const std::filesystem::path&) { return fail("RAR 읽기는 아직 없습니다"); }
Result<void> extract_rar(const std::filesystem::path&, const std::filesystem::path&, Progress&) {
    return fail("RAR 읽기는 아직 없습니다");
}

}  // namespace korvan::rar
