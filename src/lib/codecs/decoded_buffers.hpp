// Buffers for decoded output handed from the decoder's threads to a reader or
// writer thread, reused once done with: fresh pages are faulted in and zeroed
// by the kernel, reused ones are not.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace korvan::codecs {

struct DecodedBuffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

class DecodedBufferPool {
public:
    // A buffer holding a copy of `bytes`.
    DecodedBuffer copy_of(std::span<const std::uint8_t> bytes) {
        DecodedBuffer buffer = take(bytes.size());
        std::memcpy(buffer.data.get(), bytes.data(), bytes.size());
        buffer.size = bytes.size();
        return buffer;
    }

    void give(DecodedBuffer buffer) {
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(buffer));
    }

private:
    // Room for a chunk's usual output, so a spare fits the next output.
    static constexpr std::size_t kRoom = std::size_t(12) << 20;

    DecodedBuffer take(std::size_t n) {
        {
            const std::lock_guard lock(mutex_);
            const auto fits = std::find_if(spare_.begin(), spare_.end(), [n](const DecodedBuffer& p) { return p.capacity >= n; });
            if (fits != spare_.end()) {
                DecodedBuffer buffer = std::move(*fits);
                spare_.erase(fits);
                return buffer;
            }
        }
        const std::size_t capacity = std::max(n, kRoom);
        return DecodedBuffer{std::make_unique_for_overwrite<std::uint8_t[]>(capacity), capacity, 0};
    }

    std::mutex mutex_;
    std::vector<DecodedBuffer> spare_;
};

}  // namespace korvan::codecs
