/*
 * Builds and starts the application: the command line becomes a path list, leftover work folders
 * are cleared, fonts, theme and style are applied, and the first one or two paths decide the
 * opening screen.
 */
#include "gui/core/startup.hpp"

#include "gui/core/launchers.hpp"
#include "gui/platform/fonts.hpp"
#include "gui/platform/platform.hpp"
#include "gui/platform/work_folders.hpp"
#include "gui/widgets/theme.hpp"
#include "lib/engine.hpp"

namespace korvan {

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine command_line;
    // argv[0] is skipped; `first` and `second` copy the first two paths when there are that many.
    for (int i = 1; i < argc; ++i) command_line.paths.emplace_back(argv[i]);
    if (!command_line.paths.empty()) command_line.first = command_line.paths[0];
    if (command_line.paths.size() > 1) command_line.second = command_line.paths[1];
    return command_line;
}

void clear_work_folders_at_start(platform::Platform& platform) {
    // Without a private base there is nothing of ours to clear.
    if (auto base = platform.work_base()) platform::clear_work_folders(*base);
}

void apply_start_style(ImGuiStyle& style) {
    style.WindowPadding = {12, 12};
    style.ItemSpacing = {8, 6};
    style.FramePadding = {12, 4};
}

// The format test decides first: a first path that is not an archive sends every path, even a
// second one, to the compression form.
void dispatch_command_line(KorvanApp& app, const CommandLine& command_line) {
    if (!command_line.first) return;
    if (!detect_format(*command_line.first)) {
        app.state = make_compress_setup(command_line.paths);
    } else if (!command_line.second) {
        open_archive(app, *command_line.first);
    } else {
        start_extract(app, *command_line.first, *command_line.second);
    }
}

// Fonts go into the current ImGui context's atlas, so a context must already exist.
std::unique_ptr<KorvanApp> create_app(const CommandLine& command_line) {
    auto app = std::make_unique<KorvanApp>();
    install_fonts(*ImGui::GetIO().Fonts);
    apply_visuals(app->dark_mode, app->palette);
    apply_start_style(ImGui::GetStyle());
    // Image decoding (stb_image, libwebp) is linked in; nothing to install.
    dispatch_command_line(*app, command_line);
    return app;
}

}  // namespace korvan
