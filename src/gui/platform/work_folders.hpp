// The private per-user folder that holds the work folders ("korvan_view" and
// the others). The system temporary folder is shared by every user, so the
// work folders live one level down, in a folder only this user can enter.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "lib/common/error.hpp"

namespace korvan::platform {

namespace fs = std::filesystem;

inline constexpr std::array<std::string_view, 4> kWorkFolderNames{"korvan_view", "korvan_edit", "korvan_nested",
                                                                  "korvan_preview"};

// `temp_root`/korvan-<uid>, created with mode 0700. An existing one must be a
// real folder (not a link) owned by this user; a wider mode is narrowed.
Result<fs::path> private_work_base(const fs::path& temp_root);

// A new, empty folder of its own (mode 0700) inside the work folder `name`
// under `base`, which is made when missing: copies of the same file name
// never meet there. Fails with the system's error text.
Result<fs::path> fresh_work_folder(const fs::path& base, std::string_view name);

// Removes each work folder under `base` with everything below it; failures
// are ignored and the next name follows.
void clear_work_folders(const fs::path& base);

}  // namespace korvan::platform
