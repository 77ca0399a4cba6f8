// Copies of the function keys and Extract Here, run on a worker so that no
// frame waits on the disk. Each ends with one toast, taken by the frame that
// finds its result, and the target pane read again.
#pragma once

#include <functional>
#include <string>

#include "gui/app.hpp"
#include "lib/common/error.hpp"

namespace korvan {

// What a copy does on its worker: the information text that ends it, or an
// error whose message is the error text.
using FileWork = std::function<Result<std::string>()>;

// Starts `work` on a worker; `job` says what to do once it is written (its
// slot is replaced by the job's own).
void start_file_job(KorvanApp& app, FileJob job, FileWork work);

// Ends the jobs whose results are in: the toast, the target pane read again,
// and for a move the deletion of its entry queued, while the archive shown is
// still the one listed when it started. Called every frame.
void collect_file_jobs(KorvanApp& app);

}  // namespace korvan
