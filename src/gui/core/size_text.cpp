/*
 * Formats byte counts as text with binary units and one decimal.
 */
#include "gui/core/size_text.hpp"

#include <cmath>
#include <cstdio>

namespace korvan {

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string byte_size_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    constexpr const char* units[] = {"K", "M", "G", "T", "P", "E"};
    double value = static_cast<double>(bytes);
    std::size_t k = 0;
    while (k < 6 && bytes >> (10 * (k + 1)) != 0) ++k;
    value /= std::pow(1024.0, static_cast<double>(k));
    return fixed(value, 1) + " " + units[k - 1] + "iB";
}

}  // namespace korvan
