// The one process-wide data-parallel pool: a oneTBB arena sized to the logical
// processors. Loops run isolated, so a worker waiting inside a nested loop
// never picks up an unrelated outer task.
#pragma once

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "lib/common/pool_sanitizer.hpp"

namespace korvan::pool {

tbb::task_arena& arena();

// Number of threads the pool runs (at least 1).
std::size_t concurrency();

// Has the pool's threads started in the background, so that their start-up
// overlaps the caller's serial work before its first loop.
void start_threads();

// Calls body(i) for every i in [0, n) on the pool. An exception thrown by a
// body cancels the rest and is rethrown here.
//
// Indices are handed out in order, `grain` at a time, from one counter that
// a task per pool thread (fewer for a short loop) draws on until none is left.
// A thread that the system preempts holds up only the indices it is running:
// the rest go to the threads still running. (TBB's own splitting leaves a
// stolen, not yet split range with the one thread that took it, so a loaded
// machine kept whole ranges waiting on a descheduled thread.) Taken in order,
// the largest-first orders of callers hold for the whole pool.
template <class Body>
void for_each_index(std::size_t n, Body&& body, std::size_t grain = 1) {
    if (n == 0) return;
    grain = grain == 0 ? 1 : grain;
    const std::size_t claimers = std::min(concurrency(), (n + grain - 1) / grain);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const sanitizer::Loop loop;
    {
        const sanitizer::Unchecked unchecked;
        arena().execute([&] {
            tbb::this_task_arena::isolate([&] {
                tbb::parallel_for(
                    tbb::blocked_range<std::size_t>(0, claimers, 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                        const sanitizer::Checked checked(loop);
                        for (std::size_t c = range.begin(); c != range.end(); ++c) {
                            while (!failed.load(std::memory_order_relaxed)) {
                                const std::size_t first = next.fetch_add(grain, std::memory_order_relaxed);
                                if (first >= n) break;
                                const std::size_t last = std::min(n, first + grain);
                                try {
                                    for (std::size_t i = first; i != last; ++i) body(i);
                                } catch (...) {
                                    failed.store(true, std::memory_order_relaxed);
                                    throw;
                                }
                            }
                        }
                    },
                    tbb::simple_partitioner());
            });
        });
    }
    loop.joined();
}

// Calls body() once on one of the pool's threads (the caller, joined to the
// arena), so scratch kept per pool thread works in it; loops nested in it
// spread over the whole pool.
template <class Body>
void run(Body&& body) {
    for_each_index(1, [&](std::size_t) { body(); });
}

}  // namespace korvan::pool
