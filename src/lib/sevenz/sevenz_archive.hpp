// 7z: listing from our header reader, extraction through libarchive.
#pragma once

#include <filesystem>
#include <vector>

#include "lib/error.hpp"
#include "lib/types.hpp"

namespace korvan::sevenz {

Result<std::vector<EntryInfo>> list_7z(const std::filesystem::path& archive);
Result<void> extract_7z(const std::filesystem::path& archive, const std::filesystem::path& dest,
                        Progress& progress);

}  // namespace korvan::sevenz
