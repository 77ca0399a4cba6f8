#include "gui/core/launchers.hpp"

namespace korvan {

void open_archive(KorvanApp& app, const fs::path& path) {
    app.archive_path = path;
    app.state = state::Loading{};
}
void start_extract(KorvanApp& app, const fs::path&, const fs::path& dest) {
    app.extract_dest = dest;
    app.state = state::Extracting{};
}
void start_extract_default(KorvanApp&) {}
void start_batch_extract(KorvanApp& app, std::vector<fs::path>) { app.state = state::Extracting{}; }
void start_test(KorvanApp&) {}
void start_edit(KorvanApp&) {}
void handle_task_error(KorvanApp& app, const std::string&, const std::string& message) {
    app.state = state::Error{message};
}

}  // namespace korvan
