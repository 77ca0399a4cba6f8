// How preview requests reach their workers: the newest request wins.
//
// Each kind of preview worker (image, text) has one lane. A request starts its
// worker at once, beside whatever older workers still run: those are
// superseded, give up at their next check of their ticket, and their results
// are dropped unseen. Every request carries a generation number, and a result
// (an error included) is kept only when its generation is still the newest.
//
// A lane runs a small fixed number of threads at most, superseded ones
// included. A request that comes while that many run waits, in place of any
// request waiting before it, and starts as soon as any of them ends.
// Superseded workers end quickly (nothing a preview opens can block on a pipe
// or device), so the bound is reached only by work that cannot be interrupted
// or that the system holds (a hung network mount); below it, no older worker
// holds back the newest request. Images: 2, as their decodes stop at the next
// row once superseded and each holds tens of megabytes. Texts: 4, as the
// engine's listing of a large archive cannot be interrupted.
//
// The lane itself belongs to the user-interface thread. The generation counter
// and the count of running workers are shared: the user-interface thread
// writes the generation and workers read it through their ticket; a worker's
// place in the count is taken when it is started and given back by the
// worker after its store.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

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

// Threads a lane may have running, superseded ones included.
inline constexpr int kImageLaneWorkers = 2;
inline constexpr int kTextLaneWorkers = 4;

// One place in a lane's count of running workers, held until released or
// destroyed (a worker whose thread could not be started never runs).
class LaneWorkerPlace {
public:
    explicit LaneWorkerPlace(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {
        count_->fetch_add(1, std::memory_order_relaxed);
    }
    ~LaneWorkerPlace() { release(); }
    LaneWorkerPlace(const LaneWorkerPlace&) = delete;
    LaneWorkerPlace& operator=(const LaneWorkerPlace&) = delete;

    // Called by the worker once its result is stored.
    void release() {
        if (count_) std::exchange(count_, nullptr)->fetch_sub(1, std::memory_order_release);
    }

private:
    std::shared_ptr<std::atomic<int>> count_;
};

template <class T>
struct PreviewLane {
    // The worker's body: runs on its own thread with its inputs captured by value.
    using Work = std::function<SlotResult<T>(const PreviewTicket&)>;
    struct Request {
        PreviewTicket ticket;
        Work work;
    };

    explicit PreviewLane(int most_workers) : most_workers(most_workers) {}

    int most_workers;

    bool running = false;                // the worker filling the current slot has not been taken yet
    std::uint64_t slot_generation = 0;   // the request whose worker fills the current slot
    std::optional<Request> waiting;      // the newest request, while the lane is full
    // Workers started here that have not ended, superseded ones included.
    std::shared_ptr<std::atomic<int>> workers = std::make_shared<std::atomic<int>>(0);

    bool full() const { return workers->load(std::memory_order_acquire) >= most_workers; }
};

}  // namespace korvan
