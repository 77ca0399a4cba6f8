#include "lib/common/error.hpp"

#include <cstring>

namespace korvan {

Error Error::from_errno(int errnum) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    return Error(text);
}

std::string Error::describe() const {
    std::string out;
    for (const auto& part : chain_) {
        if (!out.empty()) out += ": ";
        out += part;
    }
    return out;
}

}  // namespace korvan
