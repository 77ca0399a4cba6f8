#include "lib/common/pool.hpp"

#include <oneapi/tbb/info.h>

namespace korvan::pool {

tbb::task_arena& arena() {
    static tbb::task_arena instance(tbb::info::default_concurrency());
    static sanitizer::UncheckedWorkers unchecked_workers(instance);
    return instance;
}

void start_threads() {
    // With one thread there is nothing to start: an enqueued task would bring
    // in a worker to share the one processor with the caller.
    // TBB's code runs unchecked under the thread sanitizer (pool_sanitizer).
    const sanitizer::Unchecked unchecked;
    if (concurrency() > 1) arena().enqueue([] {});
}

std::size_t concurrency() {
    const int n = arena().max_concurrency();
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace korvan::pool
