/*
 * Tunes glibc malloc with mallopt to keep freed memory for reuse, and trims it back to the system
 * on request.
 */
#include "lib/common/allocator.hpp"

#include <malloc.h>

namespace korvan::allocator {

void keep_freed_memory() {
    constexpr int kTrimThreshold = 512 << 20;
    constexpr int kMapThreshold = 32 << 20;
    (void)::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    (void)::mallopt(M_MMAP_THRESHOLD, kMapThreshold);
}

void return_freed_memory() { (void)::malloc_trim(0); }

}  // namespace korvan::allocator
