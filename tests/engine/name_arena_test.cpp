#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/types.hpp"

namespace korvan {
namespace {

std::string name_of(std::size_t i) { return "dir_" + std::to_string(i % 97) + "/" + std::string(i % 200, 'a' + i % 26); }

// Names taken early stay intact while later ones fill new blocks, one longer
// than any block comes between, and a second arena's blocks are taken over.
TEST(NameArena, ViewsStayIntactAcrossBlocksAndAbsorb) {
    NameArena names, other;
    std::vector<std::string> expected;
    std::vector<std::string_view> views;
    const auto add = [&](NameArena& arena, std::string name) {
        views.push_back(arena.add(name));
        expected.push_back(std::move(name));
    };
    for (std::size_t i = 0; i < 20'000; ++i) {
        add(i % 3 ? names : other, name_of(i));
        if (i == 5'000) add(names, std::string(300'000, 'L'));
        if (i == 6'000) add(names, "");
    }
    names.absorb(std::move(other));
    other.add("after the move");
    for (std::size_t i = 0; i < 100; ++i) add(names, name_of(i));
    ASSERT_EQ(views.size(), expected.size());
    for (std::size_t i = 0; i < views.size(); ++i) ASSERT_EQ(views[i], expected[i]) << i;
}

// A copy of a listing keeps the names when the listing it came from is gone.
TEST(NameArena, CopiedListingKeepsItsNames) {
    std::optional<ArchiveListing> listing(std::in_place);
    for (std::size_t i = 0; i < 5'000; ++i) listing->add({.size = i}, name_of(i));
    const ArchiveListing copy = *listing;
    listing.reset();
    for (std::size_t i = 0; i < copy.entries.size(); ++i) ASSERT_EQ(copy.entries[i].name, name_of(i)) << i;
}

}  // namespace
}  // namespace korvan
