// Job launchers: each gives its worker a fresh slot (and counter), records the
// job where the job kind has a record, sets the running state and starts one
// worker through the spawner seam. All run on the user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "gui/app.hpp"

namespace korvan {

// Starts listing `path` and shows Loading; the result is taken by polling.
void open_archive(KorvanApp& app, const fs::path& path);
// Extracts `archive` into `dest`. Without totals (nothing opened yet) the
// archive is first listed on this thread, holding the frame.
void start_extract(KorvanApp& app, const fs::path& archive, const fs::path& dest);
// Extracts `archive` into the folder beside it named after it.
void start_extract_default(KorvanApp& app, const fs::path& archive);
// The same for the open archive; nothing happens when none is open.
void start_extract_default(KorvanApp& app);
void start_batch_extract(KorvanApp& app, std::vector<fs::path> archives);
// Compresses `inputs` into `output` (split into parts when the options carry
// a part size): Compressing, a "Compress" record named after the output's file
// name, and the compress worker. The caller has checked the request. The
// password leaves only with the worker, which overwrites its copies at the end.
// Existing files are replaced only when `may_replace` (what the form showed)
// names them; the job refuses any other in the way.
void start_compress(KorvanApp& app, std::vector<fs::path> inputs, fs::path output, CompressOptions options,
                    std::vector<fs::path> may_replace = {});
// Tests the open archive; nothing happens when none is open.
void start_test(KorvanApp& app);
// Applies the pending edits of the open archive; only while Browsing with edits queued.
void start_edit(KorvanApp& app);
// The end of a failed job: its record failed, the toast "{label} failed: {message}", the error view.
void handle_task_error(KorvanApp& app, const std::string& label, const std::string& message);

}  // namespace korvan
