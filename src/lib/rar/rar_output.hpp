// Writing entries below the destination without ever leaving it (see
// `Destination`); whatever is not a folder in an entry's place is replaced,
// never written through.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "lib/common/error.hpp"
#include "lib/common/safe_path.hpp"

namespace korvan::rar {

// Creates the regular file `name` (already lexically contained) anew: what
// sat in its place is replaced once it is whole (see `open_output_file`).
Result<OutputFile> create_output_file(const std::filesystem::path& dest, std::string_view name, mode_t mode);

// Creates the folder `name` and its missing parents.
Result<void> create_output_folder(const std::filesystem::path& dest, std::string_view name);

// Refuses, with "경로 탈출 시도 감지: {name}", a symbolic link `name` whose
// target, read from the link's folder, leaves the destination.
Result<void> check_symlink_target(std::string_view name, std::string_view target);

// A symbolic link `name` -> `target`, refused as `check_symlink_target` does.
Result<void> create_output_symlink(const std::filesystem::path& dest, std::string_view name,
                                   std::string_view target);

// A hard link `name` to the earlier entry `target` (an archive path), refused
// unless the target is inside the destination and not a link itself.
Result<void> create_output_hardlink(const std::filesystem::path& dest, std::string_view name,
                                    std::string_view target);

}  // namespace korvan::rar
