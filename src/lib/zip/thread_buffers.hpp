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
#include "lib/common/error.hpp"
#include "lib/common/pool.hpp"
#include "lib/zip/zip_reader.hpp"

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

    // `data`, bytes of the map `archive`, read through `fd` (the file mapped)
    // into this thread's second buffer, so no page of the map is faulted in
    // for them; `data` itself when `fd` is -1. Valid until this thread's next
    // call; the same terms as get().
    Result<Bytes> read_through(int fd, Bytes archive, Bytes data) {
        if (fd < 0) return data;
        auto& buffer = buffers_.at(static_cast<std::size_t>(tbb::this_task_arena::current_thread_index()));
        if (buffer.input_size < data.size()) {
            buffer.input.reset();
            buffer.input = std::make_unique_for_overwrite<std::uint8_t[]>(data.size());
            buffer.input_size = data.size();
        }
        const std::span<std::uint8_t> in(buffer.input.get(), data.size());
        const auto at = static_cast<std::uint64_t>(data.data() - archive.data());
        if (auto read = read_exactly(fd, at, in); !read) return fail(std::move(read.error()));
        return Bytes(in);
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
