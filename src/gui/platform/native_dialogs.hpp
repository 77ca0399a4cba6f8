// The native open, save and folder dialogs, shown by zenity. Each holds the
// frame until the user answers and returns nothing when the user cancels.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/platform/platform.hpp"

namespace korvan::platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

// Several files, limited to the filter's extensions.
std::optional<std::vector<fs::path>> open_files_dialog(Platform& platform, const FileFilter& filter);

// A path to save to, proposing a file name; asks before replacing a file.
std::optional<fs::path> save_file_dialog(Platform& platform, const std::string& proposed_name);

// One folder, starting in `start` (no starting folder when empty).
std::optional<fs::path> pick_folder_dialog(Platform& platform, const fs::path& start);

}  // namespace korvan::platform
