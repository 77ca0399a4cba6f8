// Job launchers: each gives its worker a fresh slot (and counter), records the
// job where the job kind has a record, sets the running state and starts one
// worker through the spawner seam. All run on the user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "gui/app.hpp"

namespace korvan {

void open_archive(KorvanApp& app, const fs::path& path);
void start_extract(KorvanApp& app, const fs::path& archive, const fs::path& dest);
void start_extract_default(KorvanApp& app);
void start_batch_extract(KorvanApp& app, std::vector<fs::path> archives);
void start_test(KorvanApp& app);
void start_edit(KorvanApp& app);
void handle_task_error(KorvanApp& app, const std::string& label, const std::string& message);

}  // namespace korvan
