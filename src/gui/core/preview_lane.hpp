// How preview requests reach their workers: the newest request wins.
//
// Each kind of preview worker (image, text) has one lane. At most one worker
// runs per lane; a request that comes while it runs waits, and a newer one
// replaces it, so holding a navigation key over a folder never piles up
// workers. Every request carries a generation number, and a result (an error
// included) is kept only when its generation is still the newest.
//
// The lane itself belongs to the user-interface thread. The generation counter
// is shared: the user-interface thread writes it, workers read it through
// their ticket to give up early on work nobody will see.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "gui/core/result_slot.hpp"

namespace korvan {

// The error a superseded request ends with; its result is dropped unseen.
inline constexpr const char* kSupersededPreview = "superseded by a newer preview";

// A request's generation and a view of the newest one.
class PreviewTicket {
public:
    PreviewTicket() = default;
    PreviewTicket(std::shared_ptr<const std::atomic<std::uint64_t>> newest, std::uint64_t generation)
        : newest_(std::move(newest)), generation_(generation) {}

    std::uint64_t generation() const { return generation_; }
    // A newer request exists: this one's result will be dropped.
    bool superseded() const { return newest_ && newest_->load(std::memory_order_relaxed) != generation_; }

private:
    std::shared_ptr<const std::atomic<std::uint64_t>> newest_;
    std::uint64_t generation_ = 0;
};

template <class T>
struct PreviewLane {
    // The worker's body: runs on its own thread with its inputs captured by value.
    using Work = std::function<SlotResult<T>(const PreviewTicket&)>;
    struct Request {
        PreviewTicket ticket;
        Work work;
    };

    bool running = false;                // a worker started here has not been taken yet
    std::uint64_t slot_generation = 0;   // the request whose worker fills the current slot
    std::optional<Request> waiting;      // the newest request that came while a worker ran
};

}  // namespace korvan
