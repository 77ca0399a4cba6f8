// ZIP operations used by the engine's dispatchers.
#pragma once

#include <filesystem>

#include "lib/error.hpp"
#include "lib/types.hpp"

namespace korvan::zip {

// Folders serially, then the file entries on the pool. Returns nothing or an error.
Result<void> extract_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                                 Progress& progress);

}  // namespace korvan::zip
