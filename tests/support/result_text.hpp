// What a result tells a user: the outermost message of a failure, "" for a
// success.
#pragma once

#include <string>

#include "lib/common/error.hpp"

namespace korvan::test {

template <class T>
std::string message_of(const Result<T>& r) {
    return r ? "" : r.error().message();
}

}  // namespace korvan::test
