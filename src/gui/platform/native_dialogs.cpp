/*
 * Builds the open, save and folder dialogs on zenity's file selection. Each dialog assembles its
 * arguments and passes them to `run_chooser`, which runs the chooser and splits its output into
 * lines. Cancelling, a timeout, a nonzero exit or empty output all give nothing.
 */
#include "gui/platform/native_dialogs.hpp"

#include "gui/platform/macos_programs.hpp"

namespace korvan::platform {
namespace {

std::optional<std::vector<std::string>> run_chooser(Platform& platform, std::vector<std::string> args) {
    // Every dialog here is a file selection, so the flag goes in front of each dialog's own
    // arguments.
    args.insert(args.begin(), "--file-selection");
    auto out = run_zenity(platform, std::move(args));
    if (!out || out->timed_out || out->exit_status != 0) return std::nullopt;
    auto lines = parse_chooser_output(out->out);
    if (lines.empty()) return std::nullopt;
    return lines;
}

// zenity's filter: "Archives | *.zip *.7z".
std::string filter_arg(const FileFilter& filter) {
    std::string arg = "--file-filter=" + filter.name + " |";
    // Each extension gets " *." in front; an empty extension list leaves just the name and the
    // bar.
    for (const auto& ext : filter.extensions) arg += " *." + ext;
    return arg;
}

}  // namespace

std::optional<std::vector<fs::path>> open_files_dialog(Platform& platform, const FileFilter& filter) {
    auto lines = run_chooser(platform, {"--multiple", "--separator=\n", filter_arg(filter)});
    if (!lines) return std::nullopt;
    // The chosen paths are returned as printed, without checking that they exist.
    return std::vector<fs::path>(lines->begin(), lines->end());
}

std::optional<fs::path> save_file_dialog(Platform& platform, const std::string& proposed_name) {
    auto lines = run_chooser(platform, {"--save", "--confirm-overwrite", "--filename=" + proposed_name});
    if (!lines) return std::nullopt;
    // A save chooser prints one path, so only the first line is used.
    return fs::path(lines->front());
}

std::optional<fs::path> pick_folder_dialog(Platform& platform, const fs::path& start) {
    // With an empty `start`, no --filename is given and zenity picks its own starting folder.
    std::vector<std::string> args{"--directory"};
    // A trailing slash makes zenity open the folder itself rather than select it in its parent.
    if (!start.empty()) args.push_back("--filename=" + (start / "").native());
    auto lines = run_chooser(platform, std::move(args));
    if (!lines) return std::nullopt;
    return fs::path(lines->front());
}

}  // namespace korvan::platform
