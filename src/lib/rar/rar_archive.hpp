// RAR: listing and extraction through the RAR library interface.
#pragma once

#include <filesystem>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/types.hpp"

namespace korvan::rar {

Result<ArchiveListing> list_rar(const std::filesystem::path& archive);
Result<void> extract_rar(const std::filesystem::path& archive, const std::filesystem::path& dest,
                         Progress& progress);

}  // namespace korvan::rar
