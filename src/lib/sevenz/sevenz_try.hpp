#pragma once

#include <utility>

#include "lib/common/error.hpp"

// Forwarding of the first error in long runs of fallible steps (header
// parsing, writing entries): SEVENZ_TRY binds the value, SEVENZ_CHECK drops it.
#define SEVENZ_TRY(name, expr)                                     \
    auto name##_result = (expr);                                   \
    if (!name##_result) return fail(std::move(name##_result.error())); \
    auto name = std::move(*name##_result)
#define SEVENZ_CHECK(expr)                                         \
    do {                                                           \
        if (auto check_result = (expr); !check_result)             \
            return fail(std::move(check_result.error()));          \
    } while (false)
