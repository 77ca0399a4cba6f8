// The order in which an operation's entries run on the pool.
//
// Entries that a parallel decoder splits over the pool (`split`) run first,
// one at a time, each with the whole pool: nested in the loop over the other
// entries, their pieces would wait until a thread ran out of entries of its
// own, which the many small ones prevent until the end, so a big entry
// decoded almost alone on one thread while the rest finished. One at a time,
// each gets every decoding buffer, kept warm from one to the next and for
// the threads' scratch buffers after them (zip/thread_buffers.hpp).
//
// The rest then run largest first, so a big one (a stored file, say) starts
// at once and overlaps the many small ones instead of running alone at the
// end. Results are stored by position, so output is the same whatever the order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "lib/codecs/parallel_inflate.hpp"
#include "lib/common/phase_times.hpp"
#include "lib/common/pool.hpp"

namespace korvan::zip {

template <class Item, class SizeOf, class Split, class Body>
void for_each_scheduled(const std::vector<Item>& items, SizeOf size_of, Split split, Body&& body) {
    std::vector<std::size_t> split_items, rest;
    for (std::size_t i = 0; i < items.size(); ++i) (split(items[i]) ? split_items : rest).push_back(i);
    // The decoder's buffers, warm after the split entries, are lent to the
    // threads for the rest: one each, the others freed.
    const codecs::KeepBuffers warm;
    if (!split_items.empty()) {
        const phases::Phase phase("split entries");
        for (const std::size_t i : split_items) pool::run([&] { body(i); });
    }
    warm.trim(pool::concurrency());
    std::stable_sort(rest.begin(), rest.end(),
                     [&](std::size_t a, std::size_t b) { return size_of(items[a]) > size_of(items[b]); });
    const phases::Phase phase("other entries");
    pool::for_each_index(rest.size(), [&](std::size_t k) { body(rest[k]); });
}

}  // namespace korvan::zip
