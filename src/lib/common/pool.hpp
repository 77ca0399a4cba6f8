// The one process-wide data-parallel pool: a oneTBB arena sized to the logical
// processors. Loops run isolated, so a worker waiting inside a nested loop
// never picks up an unrelated outer task.
#pragma once

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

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
template <class Body>
void for_each_index(std::size_t n, Body&& body, std::size_t grain = 1) {
    const sanitizer::Loop loop;
    {
        const sanitizer::Unchecked unchecked;
        arena().execute([&] {
            tbb::this_task_arena::isolate([&] {
                tbb::parallel_for(
                    tbb::blocked_range<std::size_t>(0, n, grain),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                        const sanitizer::Checked checked(loop);
                        for (std::size_t i = range.begin(); i != range.end(); ++i) body(i);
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
