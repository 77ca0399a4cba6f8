#include "lib/common/pool.hpp"

#include <oneapi/tbb/info.h>

namespace korvan::pool {

tbb::task_arena& arena() {
    static tbb::task_arena instance(tbb::info::default_concurrency());
    static sanitizer::UncheckedWorkers unchecked_workers(instance);
    return instance;
}

void start_threads() {
    arena().enqueue([] {});
}

std::size_t concurrency() {
    const int n = arena().max_concurrency();
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace korvan::pool
