// Number texts every view and preview shares.
#pragma once

#include <cstdint>
#include <string>

namespace korvan {

// `value` with exactly `decimals` decimals ("2.50").
std::string fixed(double value, int decimals);

// "512 B", "1.0 KiB", "20.0 MiB": powers of 1024 with one decimal.
std::string byte_size_text(std::uint64_t bytes);

}  // namespace korvan
