// The window's linked GL program as the driver handed it out, kept in the
// user's cache folder: the next start gives it back to the driver instead of
// compiling the shaders again (with Mesa, 13 ms of the first frame against
// under one). A file that is missing, damaged or made for another driver or
// other shaders is passed over and the shaders are compiled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/error.hpp"

namespace korvan {

namespace fs = std::filesystem;

struct ProgramBinary {
    // What the binary was made by and from: the driver's names and version
    // and the shaders' sources. Only the same key is handed back.
    std::string key;
    std::uint32_t format = 0;
    std::vector<std::uint8_t> bytes;
};

// `$XDG_CACHE_HOME/korvan/gl-program`, else `$HOME/.cache/korvan/gl-program`;
// empty when neither variable names an absolute folder.
fs::path program_cache_file(const char* xdg_cache_home, const char* home);

// The binary stored at `file` for `key`; nothing when the file is missing,
// not a regular file of this user, damaged, or stored for another key.
std::optional<ProgramBinary> read_program_binary(const fs::path& file, std::string_view key);

// Stores `binary` at `file` whole or not at all (a new file renamed over the
// old), making its folder (mode 0700) when missing.
Result<void> write_program_binary(const fs::path& file, const ProgramBinary& binary);

}  // namespace korvan
