// How much freed memory the allocator keeps. Archive work allocates and frees
// buffers of megabytes at a high rate; by default glibc gives the top of its
// heaps back to the system and serves such sizes with fresh maps, so each new
// buffer's pages are faulted in and zeroed again (4 % of a compression's CPU
// on a mixed tree). Programs keep freed memory while they work and give it
// back once they are idle.
#pragma once

namespace korvan::allocator {

// At start-up: memory freed stays in the process for reuse (up to 512 MiB at
// the top of a heap), and only blocks of 32 MiB and more get maps of their own.
void keep_freed_memory();

// Gives the free memory back to the system, when no work is running.
void return_freed_memory();

}  // namespace korvan::allocator
