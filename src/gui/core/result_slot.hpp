// Shared handles between a job's worker thread and the user-interface thread.
//
// ResultSlot: written once by the worker (under the lock), taken by the frame
// driver (under the lock, leaving it empty). ProgressCounter: a count the
// engine advances on any thread and the progress views read.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/types.hpp"

namespace korvan {

// Success value or the error text a user reads.
template <class T>
using SlotResult = std::expected<T, std::string>;

template <class T>
class ResultSlot {
public:
    ResultSlot() : cell_(std::make_shared<Cell>()) {}

    // Worker side. A later put replaces an untaken result.
    void put(SlotResult<T> result) const {
        std::lock_guard lock(cell_->mutex);
        cell_->value = std::move(result);
    }
    // Frame side: moves the result out, leaving the slot empty.
    std::optional<SlotResult<T>> take() const {
        std::lock_guard lock(cell_->mutex);
        std::optional<SlotResult<T>> out = std::move(cell_->value);
        cell_->value.reset();
        return out;
    }
    bool same_as(const ResultSlot& other) const { return cell_ == other.cell_; }

private:
    struct Cell {
        std::mutex mutex;
        std::optional<SlotResult<T>> value;
    };
    std::shared_ptr<Cell> cell_;
};

class ProgressCounter {
public:
    ProgressCounter() : count_(std::make_shared<Progress>(0)) {}

    Progress& counter() const { return *count_; }
    std::size_t load() const { return count_->load(std::memory_order_relaxed); }
    void store(std::size_t value) const { count_->store(value, std::memory_order_relaxed); }
    void add(std::size_t n = 1) const { count_->fetch_add(n, std::memory_order_relaxed); }
    bool same_as(const ProgressCounter& other) const { return count_ == other.count_; }

private:
    std::shared_ptr<Progress> count_;
};

}  // namespace korvan
