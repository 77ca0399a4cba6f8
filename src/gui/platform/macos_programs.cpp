/*
 * Reaches desktop services by running other programs through a `Platform`: zenity for dialogs, gio
 * or xdg-open for the default application, gdbus for the FileManager1 service, and the first
 * installed editor from a fixed list. Waited-for runs go through `run_and_wait`, each with its own
 * bound, and a timeout counts as failure. Launches that hand work to another program go through
 * `spawn_detached`. Showing or revealing tries the D-Bus service first, then falls back to the
 * opener on a folder.
 */
#include "gui/platform/macos_programs.hpp"

namespace korvan::platform {
namespace {

using namespace std::chrono_literals;

// A dialog waits for the user; one left open this long counts as cancelled.
constexpr auto kDialogBound = 15min;
// The default-application opener only hands the file over and returns.
constexpr auto kOpenerBound = 10s;
// One D-Bus round trip to the file manager.
constexpr auto kDbusBound = 3s;

// Order of preference: `open_in_text_editor` starts the first one `has_program` finds.
constexpr const char* kTextEditors[] = {"gnome-text-editor", "gedit", "mousepad", "kate", "kwrite",
                                        "pluma", "xed", "featherpad", "leafpad", "geany"};

// Strips ASCII whitespace at both ends, so "  Files\n" becomes "Files" and an all-space text
// becomes empty.
std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

bool succeeded(const ProcessOutput& out) { return !out.timed_out && out.exit_status == 0; }

// "Files", "Folders", or nothing when the question was dismissed.
std::optional<bool> ask_for_folders(Platform& platform) {
    // With extra buttons, the pressed button's label comes back on standard output; the exit
    // status is not checked here, only the printed label decides.
    auto answer = run_zenity(platform, {"--question", "--switch", "--text=" + std::string(kChooserMessage),
                                        "--extra-button=Files", "--extra-button=Folders"});
    if (!answer || answer->timed_out) return std::nullopt;
    const std::string_view choice = trim(answer->out);
    if (choice == "Files") return false;
    if (choice == "Folders") return true;
    return std::nullopt;
}

std::vector<fs::path> existing_paths(std::string_view out) {
    std::vector<fs::path> paths;
    for (auto& line : parse_chooser_output(out)) {
        std::error_code ec;
        fs::path path(std::move(line));
        // `symlink_status` keeps a symbolic link even when its target is gone; a path whose status
        // cannot be read is dropped.
        if (fs::exists(fs::symlink_status(path, ec))) paths.push_back(std::move(path));
    }
    return paths;
}

// The desktop's default application for a path.
std::vector<std::string> opener_argv(Platform& platform, const fs::path& path) {
    // gio is used when installed; xdg-open is returned without checking that it exists.
    if (platform.has_program("gio")) return {"gio", "open", path.native()};
    return {"xdg-open", path.native()};
}

// Calls a method of org.freedesktop.FileManager1 with one URI.
bool call_file_manager(Platform& platform, const char* method, const fs::path& item) {
    // Returning false makes callers fall back to opening a folder.
    if (!platform.has_program("gdbus")) return false;
    // The URI is percent-encoded, so it holds no quote that could end the GVariant string.
    const std::string uris = "['" + file_uri(item) + "']";
    // The trailing empty argument is the startup-id string the FileManager1 methods take after the
    // URI array; a nonzero exit or a run past 3 s counts as failure.
    auto out = platform.run_and_wait({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                      "--object-path", "/org/freedesktop/FileManager1", "--method",
                                      std::string("org.freedesktop.FileManager1.") + method, uris, ""},
                                     kDbusBound);
    return out && succeeded(*out);
}

}  // namespace

Result<ProcessOutput> run_zenity(Platform& platform, std::vector<std::string> args) {
    // `env` sets the variable for the child alone; no shell is involved.
    std::vector<std::string> argv{"env", "GSETTINGS_BACKEND=memory", "zenity"};
    argv.insert(argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    return platform.run_and_wait(argv, kDialogBound);
}

std::vector<std::string> parse_chooser_output(std::string_view out) {
    // The bytes stay as the chooser printed them: a name that is not UTF-8
    // names its file only as it is on disk.
    std::string_view rest = trim(out);
    std::vector<std::string> lines;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

// Two dialogs in turn; cancelling either, a failed or timed-out chooser, or a choice of which
// nothing still exists all give nothing.
std::optional<std::vector<fs::path>> pick_files_and_folders(Platform& platform) {
    const auto folders = ask_for_folders(platform);
    if (!folders) return std::nullopt;
    std::vector<std::string> args{"--file-selection", "--multiple", "--separator=\n",
                                  "--title=" + std::string(kChooserMessage)};
    // With --directory the chooser offers folders only, so one pick never mixes files and folders.
    if (*folders) args.push_back("--directory");
    auto out = run_zenity(platform, std::move(args));
    if (!out || !succeeded(*out)) return std::nullopt;
    auto paths = existing_paths(out->out);
    if (paths.empty()) return std::nullopt;
    return paths;
}

Result<void> open_in_text_editor(Platform& platform, const fs::path& path) {
    for (const char* editor : kTextEditors) {
        // Only the first installed editor is tried; if it cannot be started, that error is
        // returned rather than trying the next.
        if (platform.has_program(editor)) return platform.spawn_detached({editor, path.native()});
    }
    return fail("no text editor is installed");
}

std::optional<std::string> open_file_with_fallback(Platform& platform, const fs::path& path) {
    auto out = platform.run_and_wait(opener_argv(platform, path), kOpenerBound);
    // If the opener cannot even be started, the error is reported without trying an editor.
    if (!out) return "Cannot open file: " + out.error().message();
    if (succeeded(*out)) return std::nullopt;
    // The opener ran but exited nonzero or timed out, so the file goes to a text editor instead.
    auto editor = open_in_text_editor(platform, path);
    if (!editor) return "Cannot open file: " + editor.error().message();
    return std::nullopt;
}

Result<void> show_folder(Platform& platform, const fs::path& folder) {
    if (call_file_manager(platform, "ShowFolders", folder)) return {};
    return platform.spawn_detached(opener_argv(platform, folder));
}

Result<void> reveal_in_file_manager(Platform& platform, const fs::path& item) {
    if (call_file_manager(platform, "ShowItems", item)) return {};
    fs::path parent = item.parent_path();
    // A bare name such as "notes.txt" has an empty parent, so the current directory is opened.
    if (parent.empty()) parent = ".";
    return platform.spawn_detached(opener_argv(platform, parent));
}

std::string file_uri(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // If the path cannot be made absolute, its own bytes are encoded as given.
    const std::string& bytes = ec ? path.native() : absolute.native();
    constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : bytes) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (keep) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

}  // namespace korvan::platform
