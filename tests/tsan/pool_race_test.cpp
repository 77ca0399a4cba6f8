// Run by scripts/test-tsan under ThreadSanitizer only: a race between two
// bodies on the pool is still reported, so what keeps oneTBB's own code quiet
// (lib/common/pool_sanitizer.hpp, tests/tsan.supp) hides none of ours.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "lib/common/pool.hpp"

namespace korvan {
namespace {

// Bodies wait until two threads are in the loop, then add to one plain counter.
// The waiting uses relaxed atomics, which order nothing.
[[noreturn]] void add_from_two_threads() {
    std::atomic<int> inside{0};
    std::size_t total = 0;
    pool::for_each_index(pool::concurrency(), [&](std::size_t) {
        inside.fetch_add(1, std::memory_order_relaxed);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (inside.load(std::memory_order_relaxed) < 2 && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
        }
        ++total;
    });
    std::exit(total > 0 ? 0 : 1);
}

TEST(PoolUnderThreadSanitizer, ReportsARaceBetweenTwoBodies) {
    if (pool::concurrency() < 2) GTEST_SKIP() << "the pool has one thread";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(add_from_two_threads(), testing::ExitedWithCode(66),
                "SUMMARY: ThreadSanitizer: data race [^ ]*pool_race_test.cpp");
}

}  // namespace
}  // namespace korvan
