// Lower-cased sort keys and the stable name order the browser's lists share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/core/big_vector.hpp"

namespace korvan {

// Full Unicode lower-casing; ASCII text takes a fast path with the same result.
std::string unicode_lower(std::string_view text);
// Only A to Z become a to z; every other byte is kept.
std::string ascii_lower(std::string_view text);

// The display order of rows named one at a time: by group (lower groups
// first), then by the lower-cased name compared byte for byte, rows with equal
// keys in the order they were added. Each key is lower-cased once, as it is
// added, never per comparison; many rows are sorted on the pool (the order is
// total, so it does not depend on the threads).
class NameOrder {
public:
    // `expected_rows` only sizes the buffers.
    explicit NameOrder(std::size_t expected_rows = 0);
    void add(std::string_view name, std::uint8_t group);
    // The rows by the number of their `add` (from 0), in display order.
    BigVector<std::uint32_t> sorted() &&;

    struct Key {
        std::uint64_t head = 0;  // the first eight key bytes, big-endian, zero-padded
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t row = 0;
        std::uint8_t group = 0;
    };

private:
    BigVector<char> text_;
    BigVector<Key> keys_;
};

// Whether rows given in turn are already in display order: each name is
// lowered once, as it comes, and compared with the one before.
class OrderCheck {
public:
    // False once a row comes before the one added last.
    bool add(std::string_view name, std::uint8_t group);

private:
    std::string previous_, current_;
    std::uint8_t group_ = 0;
    bool first_ = true;
};

struct NamedRow {
    std::string_view name;
    std::uint8_t group = 0;
};

// The display order of `count` rows, `row_at(i)` naming row i; nothing when
// they already are in it (archives often list their entries sorted), which
// spares building and sorting a key per row.
template <class RowAt>
std::optional<BigVector<std::uint32_t>> display_order(std::size_t count, RowAt&& row_at) {
    OrderCheck check;
    std::size_t in_order = 0;
    while (in_order < count) {
        const NamedRow row = row_at(in_order);
        if (!check.add(row.name, row.group)) break;
        ++in_order;
    }
    if (in_order == count) return std::nullopt;
    NameOrder order(count);
    for (std::size_t i = 0; i < count; ++i) {
        const NamedRow row = row_at(i);
        order.add(row.name, row.group);
    }
    return std::move(order).sorted();
}

}  // namespace korvan
