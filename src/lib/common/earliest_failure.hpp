// The error of the earliest item among items worked on side by side: what a
// serial loop that stops at its first failure would have reported.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/common/error.hpp"

namespace korvan {

class EarliestFailure {
public:
    void offer(std::size_t index, Error error) {
        const std::lock_guard lock(mutex_);
        if (index >= index_) return;
        index_ = index;
        error_ = std::move(error);
    }
    std::optional<Error> take() { return std::move(error_); }

private:
    std::mutex mutex_;
    std::size_t index_ = ~std::size_t{0};
    std::optional<Error> error_;
};

}  // namespace korvan
