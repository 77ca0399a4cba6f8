// The order in which the pool takes entries: largest first, so one big entry
// starts at once and overlaps the many small ones instead of running alone
// at the end. Results are still stored by position, so output is the same
// whatever the order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace korvan::zip {

template <class Item, class SizeOf>
std::vector<std::size_t> largest_first(const std::vector<Item>& items, SizeOf size_of) {
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return size_of(items[a]) > size_of(items[b]); });
    return order;
}

}  // namespace korvan::zip
