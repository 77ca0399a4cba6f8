#include "lib/tar/tar_archive.hpp"

namespace korvan::tar {

Result<std::vector<EntryInfo>> list_tar(const std::filesystem::path&, ArchiveFormat) {
    return fail("TAR 읽기는 아직 없습니다");
}
Result<void> extract_tar(const std::filesystem::path&, ArchiveFormat, const std::filesystem::path&, Progress&) {
    return fail("TAR 읽기는 아직 없습니다");
}

}  // namespace korvan::tar
