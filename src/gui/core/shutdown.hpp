// Worker threads as the running application starts them, and how the process
// ends once the window has closed.
#pragma once

#include <cstddef>
#include <functional>

namespace korvan {

// Runs `work` on a detached thread, counted while it runs (the real spawner).
void spawn_worker_thread(std::function<void()> work);
// Threads started by spawn_worker_thread that have not finished.
std::size_t running_worker_threads();

// Ends the process with `status` once the window has closed. The temporaries
// of jobs still writing are removed first (nothing half-made stays beside the
// user's files). While a worker still runs, the process ends at once after
// flushing the standard streams: static destructors must not run under it.
[[noreturn]] void end_process(int status);

}  // namespace korvan
