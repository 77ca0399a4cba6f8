// Buffers for decoded pieces handed from the decoder's threads to a reader or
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

struct Piece {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

class PiecePool {
public:
    // A piece holding a copy of `bytes`.
    Piece copy_of(std::span<const std::uint8_t> bytes) {
        Piece piece = take(bytes.size());
        std::memcpy(piece.data.get(), bytes.data(), bytes.size());
        piece.size = bytes.size();
        return piece;
    }

    void give(Piece piece) {
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(piece));
    }

private:
    // Room for a chunk's usual output, so a spare fits the next piece.
    static constexpr std::size_t kRoom = std::size_t(12) << 20;

    Piece take(std::size_t n) {
        {
            const std::lock_guard lock(mutex_);
            const auto fits = std::find_if(spare_.begin(), spare_.end(), [n](const Piece& p) { return p.capacity >= n; });
            if (fits != spare_.end()) {
                Piece piece = std::move(*fits);
                spare_.erase(fits);
                return piece;
            }
        }
        const std::size_t capacity = std::max(n, kRoom);
        return Piece{std::make_unique_for_overwrite<std::uint8_t[]>(capacity), capacity, 0};
    }

    std::mutex mutex_;
    std::vector<Piece> spare_;
};

}  // namespace korvan::codecs
