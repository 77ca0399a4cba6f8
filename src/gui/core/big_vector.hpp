// Vectors for the large, short-lived arrays of the browser's rows (a row per
// entry of an archive of millions). Blocks of 4 MiB and more are mapped on
// their own, aligned for huge pages and advised to use them: the first touch
// of every fresh 4 KiB page costs far more than the work done on it, and a
// rebuild of the rows touches hundreds of megabytes. Smaller blocks come from
// the ordinary heap.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace korvan {

namespace detail {
inline constexpr std::size_t kHugePage = std::size_t(2) << 20;
inline constexpr std::size_t kBigBlock = std::size_t(4) << 20;

inline void* allocate_big(std::size_t bytes) {
    if (bytes < kBigBlock) return ::operator new(bytes);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = nullptr;
    if (::posix_memalign(&block, kHugePage, rounded) != 0) throw std::bad_alloc();
    ::madvise(block, rounded, MADV_HUGEPAGE);  // a refusal only costs speed
    return block;
}

inline void free_big(void* block, std::size_t bytes) {
    if (bytes < kBigBlock) return ::operator delete(block);
    std::free(block);
}
}  // namespace detail

template <class T>
struct BigAllocator {
    using value_type = T;
    BigAllocator() = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(detail::allocate_big(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n) { detail::free_big(block, n * sizeof(T)); }
    template <class U>
    friend bool operator==(const BigAllocator&, const BigAllocator<U>&) {
        return true;
    }
};

template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

}  // namespace korvan
