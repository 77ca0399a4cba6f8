#include <cstdlib>

#include "gui/app.hpp"
#include "gui/core/output_names.hpp"
#include "gui/core/shutdown.hpp"
#include "gui/platform/platform.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

// HOME when it is set and valid UTF-8 (possibly empty).
std::optional<std::string> home_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !is_valid_utf8(home)) return std::nullopt;
    return std::string(home);
}

// "a/b/" names the same item as "a/b".
fs::path without_trailing_slash(const fs::path& path) {
    if (path.has_relative_path() && !path.has_filename()) return path.parent_path();
    return path;
}

// Last component as it stands; "." and ".." are no names.
std::string name_of(const fs::path& path) {
    const std::string name = without_trailing_slash(path).filename().native();
    if (name == "." || name == "..") return {};
    return name;
}

// File name without its last extension; a leading dot alone is no extension.
std::string stem_of(const fs::path& path) {
    const std::string name = name_of(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// The parent folder of the first input; a root or an empty path has none.
fs::path output_folder(const fs::path& first) {
    const fs::path item = without_trailing_slash(first);
    if (item.has_relative_path()) return item.parent_path();  // may be empty: a bare file name
    if (auto home = home_dir()) return fs::path(*home);
    return fs::path("/tmp");
}

}  // namespace

TargetPaneState TargetPaneState::make_default() {
    TargetPaneState pane;
    pane.current_dir = fs::path(home_dir().value_or("/"));
    return pane;
}

state::CompressSetup make_compress_setup(std::vector<fs::path> paths) {
    state::CompressSetup setup;
    if (paths.empty()) {
        setup.output_path = "/tmp/archive.zip";
        return setup;
    }
    const fs::path folder = output_folder(paths.front());
    std::string name = paths.size() == 1 ? stem_of(paths.front()) : name_of(folder);
    name = lossy_utf8(name);
    if (name.empty()) name = "archive";
    // An archive already there keeps its name: the form proposes a free one.
    setup.output_path = lossy_utf8(free_path(folder / (name + ".zip")).native());
    setup.inputs = std::move(paths);
    return setup;
}

void reset_app(KorvanApp& app) {
    Seams seams = std::move(app.seams);
    app = KorvanApp{};
    app.seams = std::move(seams);
}

Seams Seams::real() {
    Seams seams;
    seams.spawn = spawn_worker_thread;
    seams.now = [] { return Clock::now(); };
    seams.platform = &platform::system_platform();
    return seams;
}

}  // namespace korvan
