// Names for entries a test makes by hand. An entry's name views text its
// listing keeps; these are kept for the whole test run.
#pragma once

#include <mutex>
#include <string_view>

#include "lib/types.hpp"

namespace korvan::test {

inline std::string_view kept_name(std::string_view name) {
    static std::mutex lock;
    static NameArena names;
    const std::scoped_lock held(lock);
    return names.add(name);
}

}  // namespace korvan::test
