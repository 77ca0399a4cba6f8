// Sorting on the pool.
#pragma once

#include <oneapi/tbb/parallel_sort.h>

#include "lib/common/pool.hpp"

namespace korvan::pool {

// Sorts [first, last) by `before` on the pool's threads. Under ThreadSanitizer
// the whole sort runs unchecked (lib/common/pool_sanitizer.hpp): its tasks are TBB's
// own, and `before` only compares.
template <class It, class Before>
void sort(It first, It last, const Before& before) {
    const sanitizer::Unchecked unchecked;
    arena().execute([&] { tbb::parallel_sort(first, last, before); });
}

}  // namespace korvan::pool
