// Rules every extractor applies before it writes anything for an entry.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/error.hpp"

namespace korvan {

// Lexical containment: refuses an absolute name, or one whose "." and ".."
// components (resolved without the file system) lead outside the destination,
// with "경로 탈출 시도 감지: {name}". "a/../b" stays inside and passes.
Result<void> check_contained(std::string_view name);

// Creates `dir` and its missing parents (mode 0777 before the umask). An
// existing folder is fine; a failure is the system's error text.
Result<void> create_folders(const std::filesystem::path& dir);

}  // namespace korvan
