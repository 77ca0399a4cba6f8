/*
 * Counts the detached worker threads in one atomic. The last thread to finish returns freed memory
 * to the system. end_process reads the same count to choose between a normal exit and an immediate
 * one.
 */
#include "gui/core/shutdown.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "lib/common/allocator.hpp"
#include "lib/common/live_temporaries.hpp"

namespace korvan {
namespace {

std::atomic<std::size_t> running{0};

}  // namespace

void spawn_worker_thread(std::function<void()> work) {
    // The count is raised before the thread exists, so end_process never sees zero while a
    // just-started worker runs.
    running.fetch_add(1);
    try {
        std::thread([work = std::move(work)] {
            work();
            // The last worker to end gives back what the jobs freed.
            if (running.fetch_sub(1) == 1) allocator::return_freed_memory();
        }).detach();
    } catch (...) {
        // When the thread cannot be created, the count is put back before the exception continues.
        running.fetch_sub(1);
        throw;
    }
}

std::size_t running_worker_threads() { return running.load(); }

void end_process(int status) {
    temporaries::remove_live_temporaries();
    if (running_worker_threads() == 0) std::exit(status);
    // std::_Exit does not flush stdio buffers, so they are flushed here first.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace korvan
