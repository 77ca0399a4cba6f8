// Start-up: clearing the work folders, the command line, and the creator of
// the application value that the window host drives.
#pragma once

#include <imgui.h>

#include <memory>
#include <optional>
#include <vector>

#include "gui/app.hpp"

namespace korvan {

struct CommandLine {
    std::vector<fs::path> paths;  // every argument after the program's name, in order
    std::optional<fs::path> first;
    std::optional<fs::path> second;
};

// Arguments are taken as raw bytes: a name that is not UTF-8 still names its file.
CommandLine parse_command_line(int argc, const char* const* argv);

// Removes the four work folders left by earlier runs; every failure is ignored.
void clear_work_folders_at_start(platform::Platform& platform);

// The style values start-up sets on top of the theme: window margin 12,
// item spacing 8 x 6, button padding 12 x 4.
void apply_start_style(ImGuiStyle& style);

// No first path: nothing. A first path that is no archive: the compression
// form with every path. Else one path opens the archive, two extract the
// first into the second; later paths are ignored.
void dispatch_command_line(KorvanApp& app, const CommandLine& command_line);

// The shell's creator: the default value, fonts into the current context's
// atlas, the light theme, the style, then the command line. Call once the
// window and its context exist, before the first frame.
std::unique_ptr<KorvanApp> create_app(const CommandLine& command_line);

}  // namespace korvan
