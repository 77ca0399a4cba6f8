// The desktop services the application reaches through other programs: the
// chooser of files and folders, opening a file with its default application
// (or a plain text editor), and showing items in the file manager. All run on
// the user-interface thread; the waited-for ones hold the frame.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/platform/platform.hpp"

namespace korvan::platform {

// Message of the chooser, whatever the chosen items are for.
inline constexpr std::string_view kChooserMessage = "Select files or folders to compress";

// Asks files or folders, then lets the user choose several of that kind.
// Returns the chosen paths in the chooser's order (only those that exist), or
// nothing when the user cancelled or the chooser could not be shown.
std::optional<std::vector<fs::path>> pick_files_and_folders(Platform& platform);

// Splits a chooser's standard output into paths, their bytes kept as printed:
// trimmed, one path a line (a carriage return before the line feed dropped),
// empty lines skipped.
std::vector<std::string> parse_chooser_output(std::string_view out);

// Opens the file with the desktop's default application, waited for with a
// bound; when that fails, in the first installed text editor (not waited for).
// Returns nothing on success, else "Cannot open file: {}".
std::optional<std::string> open_file_with_fallback(Platform& platform, const fs::path& path);

// Starts the first installed plain text editor on the file, not waited for.
Result<void> open_in_text_editor(Platform& platform, const fs::path& path);

// Shows a folder in the file manager (the destination of an extraction).
Result<void> show_folder(Platform& platform, const fs::path& folder);

// Shows an item selected in its folder in the file manager; with no file
// manager service, opens the parent folder.
Result<void> reveal_in_file_manager(Platform& platform, const fs::path& item);

// Runs zenity with the arguments, with its settings kept in memory so no
// desktop database is touched, and waits for the user's answer; a dialog left
// open for 15 minutes is closed and counts as cancelled.
Result<ProcessOutput> run_zenity(Platform& platform, std::vector<std::string> args);

// The file:// URI of an absolute path, every byte but the unreserved ones
// percent-encoded.
std::string file_uri(const fs::path& path);

}  // namespace korvan::platform
