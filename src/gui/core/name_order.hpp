// Lower-cased sort keys and the stable name order the browser's lists share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvan {

// Full Unicode lower-casing; ASCII text takes a fast path with the same result.
std::string unicode_lower(std::string_view text);
// Only A to Z become a to z; every other byte is kept.
std::string ascii_lower(std::string_view text);

// One row to order: its group (lower groups first) and its shown name.
struct NamedRow {
    std::string_view name;
    std::uint8_t group = 0;
};

// Positions of `rows` in display order: by group, then by the lower-cased
// name compared byte for byte, rows with equal keys in their given order.
// Each key is lower-cased once, not per comparison; large lists are sorted on
// the pool (the order is total, so the result does not depend on threads).
std::vector<std::size_t> name_order(std::span<const NamedRow> rows);

}  // namespace korvan
