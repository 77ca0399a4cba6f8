// Scratch buffers for the pool's threads during one operation, one per arena
// slot, given back when the operation ends: reused from entry to entry without
// holding memory in idle threads afterwards. They are lent by the parallel
// decoder's pool, so an operation that also decodes large entries faults the
// same pages in for both.
#pragma once

#include <oneapi/tbb/task_arena.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "lib/codecs/parallel_inflate.hpp"
#include "lib/common/pool.hpp"

namespace korvan::zip {

class ThreadBuffers {
public:
    ThreadBuffers() : buffers_(pool::concurrency()) {}

    // This thread's buffer of `size` bytes. Only for threads of the pool's
    // arena (elsewhere the slot is invalid and at() throws). Not zeroed:
    // every use overwrites what it reads back.
    std::span<std::uint8_t> get(std::size_t size) {
        auto& buffer = buffers_.at(static_cast<std::size_t>(tbb::this_task_arena::current_thread_index()));
        if (!buffer.asked) {
            buffer.lent = codecs::LentBuffer::borrow();
            buffer.asked = true;
        }
        if (size <= buffer.lent.bytes().size()) return buffer.lent.bytes().first(size);
        if (buffer.size < size) {
            buffer.data.reset();
            buffer.data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            buffer.size = size;
        }
        return {buffer.data.get(), size};
    }

    // This thread's second buffer, for an entry's stored bytes read from the
    // archive; the same terms as get().
    std::span<std::uint8_t> input(std::size_t size) {
        auto& buffer = buffers_.at(static_cast<std::size_t>(tbb::this_task_arena::current_thread_index()));
        if (buffer.input_size < size) {
            buffer.input.reset();
            buffer.input = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            buffer.input_size = size;
        }
        return {buffer.input.get(), size};
    }

private:
    struct Buffer {
        codecs::LentBuffer lent;
        bool asked = false;
        std::unique_ptr<std::uint8_t[]> data;  // for what the lent buffer cannot hold
        std::size_t size = 0;
        std::unique_ptr<std::uint8_t[]> input;
        std::size_t input_size = 0;
    };
    std::vector<Buffer> buffers_;
};

}  // namespace korvan::zip
