// The compact fields of a listed entry keep every value a listing can hold,
// including the edges where an empty state hides in the stored bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "lib/types.hpp"

namespace korvan {
namespace {

struct FieldCase {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> crc32;
    std::optional<EntryDateTime> modified;
    std::uint64_t data_offset;
};

TEST(EntryFields, KeepTheirValuesAndTheirAbsence) {
    const FieldCase cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, 0},
        {0, 0, EntryDateTime{1980, 1, 1, 0, 0, 0}, 1},
        {~std::uint64_t(0) - 1, 0xFFFFFFFFu, EntryDateTime{65535, 12, 31, 23, 59, 59}, (std::uint64_t(1) << 48) - 2},
        {std::uint64_t(5) << 40, 0xA684C7C6u, EntryDateTime{2107, 12, 31, 23, 59, 58}, std::uint64_t(1) << 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data_offset);
        EntryInfo e;
        e.size = c.size;
        e.compressed_size = c.size;
        e.crc32 = c.crc32;
        e.modified = c.modified;
        e.data_offset = c.data_offset;
        EXPECT_EQ(std::optional<std::uint64_t>(e.size), c.size);
        EXPECT_EQ(e.compressed_size, c.size);
        EXPECT_EQ(e.crc32.has_value(), c.crc32.has_value());
        EXPECT_EQ(e.crc32, c.crc32);
        EXPECT_EQ(e.modified, c.modified);
        EXPECT_EQ(std::uint64_t(e.data_offset), c.data_offset);
        const EntryInfo copy = e;
        EXPECT_EQ(copy, e);
    }
}

TEST(EntryFields, AbsentDiffersFromEveryValue) {
    EntryInfo known, unknown;
    known.size = 0;
    known.crc32 = 0;
    EXPECT_NE(known, unknown);
    EXPECT_TRUE(known.size && known.crc32);
    EXPECT_FALSE(unknown.size || unknown.crc32 || unknown.modified);
    EXPECT_EQ(unknown.size.value_or(7), 7u);
    EXPECT_THROW((void)unknown.crc32.value(), std::bad_optional_access);
    known.size.reset();
    EXPECT_EQ(known.size, std::nullopt);
}

// An offset past what a file can reach stays past the end of any file
// instead of wrapping to one inside it.
TEST(EntryFields, OffsetBeyondAnyFileStaysBeyond) {
    EntryInfo e;
    e.data_offset = (std::uint64_t(1) << 48) + 10;
    EXPECT_GE(std::uint64_t(e.data_offset), (std::uint64_t(1) << 48) - 1);
    e.data_offset = ~std::uint64_t(0);
    EXPECT_GE(std::uint64_t(e.data_offset), (std::uint64_t(1) << 48) - 1);
}

}  // namespace
}  // namespace korvan
