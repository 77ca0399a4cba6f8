#include <gtest/gtest.h>

#include "lib/zip/spill_buffer.hpp"
#include "support/temp_dir.hpp"

namespace korvan::test {
namespace {

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return out;
}

// Writes `size` bytes in pieces, patches the first bytes, seals and reads back.
void round_trip(zip::SpillArea& area, std::size_t size, std::uint8_t seed, bool expect_file) {
    const auto data = pattern(size, seed);
    zip::SpillBuffer buffer(area);
    for (std::size_t at = 0; at < size; at += 1 << 20) {
        ASSERT_TRUE(buffer.write(std::span(data).subspan(at, std::min<std::size_t>(1 << 20, size - at))));
    }
    const std::vector<std::uint8_t> head{1, 2, 3, 4};
    ASSERT_TRUE(buffer.patch(0, head));
    ASSERT_TRUE(buffer.seal());
    auto view = buffer.view();
    ASSERT_TRUE(view) << view.error().describe();
    EXPECT_EQ(view->file_backed, expect_file);
    auto expected = data;
    std::copy(head.begin(), head.end(), expected.begin());
    ASSERT_EQ(view->bytes.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), view->bytes.begin()));
}

TEST(CompressSpill, ImagesStayInMemoryWithinTheBudget) {
    TempDir dir;
    zip::SpillArea area(dir.path(), 64 << 20);
    round_trip(area, 3 << 20, 1, false);
}

TEST(CompressSpill, PastTheBudgetImagesMoveToDiskAndFolderIsRemoved) {
    TempDir dir;
    {
        zip::SpillArea area(dir.path(), 1 << 20);
        zip::SpillBuffer holder(area);  // keeps the budget used while the others are sealed
        ASSERT_TRUE(holder.write(pattern(2 << 20, 9)));
        round_trip(area, 3 << 20, 2, true);  // into the shared store
        round_trip(area, 5 << 20, 3, true);  // a second region of the store
        round_trip(area, (9 << 20) + 5, 4, true);  // its own file
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << "spill folder left behind";
}

}  // namespace
}  // namespace korvan::test
