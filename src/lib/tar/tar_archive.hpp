// Tar family (plain, gzip, bzip2, xz, zstd): listing and extraction.
#pragma once

#include <filesystem>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/types.hpp"

namespace korvan::tar {

Result<ArchiveListing> list_tar(const std::filesystem::path& archive, ArchiveFormat format);
Result<void> extract_tar(const std::filesystem::path& archive, ArchiveFormat format,
                         const std::filesystem::path& dest, Progress& progress);

}  // namespace korvan::tar
