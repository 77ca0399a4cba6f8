#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "gui/core/split_parts.hpp"
#include "lib/engine.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using test::TempDir;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string pattern(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = char('a' + (i * 7) % 26);
    return bytes;
}

struct PartPathCase {
    const char* archive;
    std::uint64_t number;
    const char* expected;
};

class PartPath : public ::testing::TestWithParam<PartPathCase> {};

TEST_P(PartPath, ReplacesLastExtension) {
    EXPECT_EQ(part_path(GetParam().archive, GetParam().number), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Names, PartPath,
                         ::testing::Values(PartPathCase{"/o/archive.zip", 1, "/o/archive.001"},
                                           PartPathCase{"/o/backup.tar.zip", 2, "/o/backup.tar.002"},
                                           PartPathCase{"/o/plain", 3, "/o/plain.003"},
                                           PartPathCase{"/o/.hidden", 1, "/o/.hidden.001"},
                                           PartPathCase{"a.zip", 999, "a.999"},
                                           PartPathCase{"a.zip", 1000, "a.1000"}));

struct SplitCase {
    std::size_t length;
    std::uint64_t part_size;
    std::vector<std::size_t> part_lengths;  // empty: not split
};

class SplitBoundaries : public ::testing::TestWithParam<SplitCase> {};

// The whole archive is written in a work folder of its own; the parts go beside the archive's name.
struct Split {
    TempDir dir, work;
    fs::path whole = work / "whole.zip";
    fs::path archive = dir / "archive.zip";
};

TEST_P(SplitBoundaries, PartsHoldTheArchiveInOrder) {
    const SplitCase& c = GetParam();
    Split s;
    const std::string bytes = pattern(c.length);
    test::write_file(s.whole, bytes);

    auto parts = split_into_parts(s.whole, s.archive, c.part_size, {});
    ASSERT_TRUE(parts) << parts.error().describe();

    if (c.part_lengths.empty()) {
        EXPECT_EQ(*parts, std::vector<fs::path>{s.archive});
        EXPECT_EQ(test::read_file(s.archive), bytes);
        EXPECT_EQ(names_in(s.dir.path()), std::vector<std::string>{"archive.zip"});
        return;
    }
    ASSERT_EQ(parts->size(), c.part_lengths.size());
    std::string joined;
    std::vector<std::string> expected_names;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        EXPECT_EQ((*parts)[i], part_path(s.archive, i + 1));
        const std::string part = test::read_file((*parts)[i]);
        EXPECT_EQ(part.size(), c.part_lengths[i]) << "part " << i + 1;
        joined += part;
        expected_names.push_back((*parts)[i].filename().string());
    }
    EXPECT_EQ(joined, bytes);
    // Only the parts stand beside the archive's name: no temporary is left behind.
    EXPECT_EQ(names_in(s.dir.path()), expected_names);
}

constexpr std::size_t kBig = (std::size_t(1) << 20) + 5;  // more than the copy buffer

INSTANTIATE_TEST_SUITE_P(
    Sizes, SplitBoundaries,
    ::testing::Values(SplitCase{100, 100, {}},                      // exactly P: not split
                      SplitCase{101, 100, {100, 1}},                // P + 1
                      SplitCase{300, 100, {100, 100, 100}},         // an exact multiple
                      SplitCase{250, 100, {100, 100, 50}},
                      SplitCase{10, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
                      SplitCase{50, 0, {}},                         // no size: nothing to split
                      SplitCase{0, 10, {}},                         // empty archive
                      SplitCase{2 * kBig + 1, kBig, {kBig, kBig, 1}}));

// The user's own files at the names a split takes: the user's archive of that
// name, an unrelated a.001, an older set of five parts. Replaced only when
// announced, and then no part of the older set is left under its name;
// otherwise refused with every file as it was.
TEST(SplitParts, ReplacesOnlyWhatWasAnnouncedAndLeavesNoOlderPart) {
    struct Case {
        const char* name;
        std::uint64_t part_size;  // 10 bytes: 4 gives three parts, 20 one piece
        std::vector<std::string> present;
        bool announced;
        std::vector<std::string> after;  // names beside the archive afterwards
    };
    const Case cases[] = {
        {"unrelated first part, announced", 4, {"a.001"}, true, {"a.001", "a.002", "a.003"}},
        {"unrelated first part, not announced", 4, {"a.001"}, false, {"a.001"}},
        {"older set of five, announced", 4, {"a.001", "a.002", "a.003", "a.004", "a.005"}, true,
         {"a.001", "a.002", "a.003"}},
        {"older set of five, not announced", 4, {"a.001", "a.002", "a.003", "a.004", "a.005"}, false,
         {"a.001", "a.002", "a.003", "a.004", "a.005"}},
        {"user's archive, split in parts", 4, {"a.zip"}, false, {"a.001", "a.002", "a.003", "a.zip"}},
        {"one piece over the user's archive, announced", 20, {"a.zip", "a.001"}, true, {"a.zip"}},
        {"one piece over the user's archive, not announced", 20, {"a.zip"}, false, {"a.zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, work;
        const fs::path archive = dir / "a.zip";
        std::vector<fs::path> announced;
        for (const auto& name : c.present) {
            test::write_file(dir / name, "the user's " + name);
            if (c.announced) announced.push_back(dir / name);
        }
        test::write_file(work / "whole.zip", "0123456789");
        auto parts = split_into_parts(work / "whole.zip", archive, c.part_size, announced);
        EXPECT_EQ(names_in(dir.path()), c.after);
        const bool refused = !c.announced && c.after == c.present;
        if (refused) {
            ASSERT_FALSE(parts);
            EXPECT_EQ(parts.error().message().rfind("Output already exists: ", 0), 0u) << parts.error().message();
            for (const auto& name : c.present) EXPECT_EQ(test::read_file(dir / name), "the user's " + name);
            continue;
        }
        ASSERT_TRUE(parts) << parts.error().describe();
        std::string joined;
        for (const auto& part : *parts) joined += test::read_file(part);
        EXPECT_EQ(joined, "0123456789");
        if (c.part_size == 4 && fs::exists(archive)) {
            EXPECT_EQ(test::read_file(archive), "the user's a.zip");
        }
    }
}

// A name of 251 bytes, four short of the file system's limit: its parts' names fit, and so must their temporaries.
TEST(SplitParts, PartsOfANameNearTheLimitAreWritten) {
    Split s;
    const fs::path archive = s.dir / (std::string(247, 'n') + ".zip");
    test::write_file(s.whole, "0123456789");
    auto parts = split_into_parts(s.whole, archive, 4, {});
    ASSERT_TRUE(parts) << parts.error().describe();
    EXPECT_EQ(parts->size(), 3u);
    EXPECT_EQ(test::read_file(part_path(archive, 3)), "89");
}

TEST(SplitParts, FailureRemovesWhatItWroteAndKeepsEveryFile) {
    Split s;
    test::write_file(s.whole, pattern(30));
    fs::create_directory(s.dir / "archive.002");  // the second part cannot take this name

    auto parts = split_into_parts(s.whole, s.archive, 10, {});
    ASSERT_FALSE(parts);
    EXPECT_NE(parts.error().message().find("archive.002"), std::string::npos) << parts.error().message();
    EXPECT_EQ(test::read_file(s.whole), pattern(30));
    EXPECT_EQ(names_in(s.dir.path()), (std::vector<std::string>{"archive.002"}));
}

// Parts hold the archive's data: no part may be readable by more users
// than the archive itself.
TEST(SplitParts, PartsTakeTheArchivesPermissions) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}}) {
        Split s;
        test::write_file(s.whole, "0123456789");
        ASSERT_EQ(::chmod(s.whole.c_str(), mode), 0);
        const fs::path older = s.dir / "archive.001";
        test::write_file(older, "an older part");
        ASSERT_EQ(::chmod(older.c_str(), 0644), 0);
        auto parts = split_into_parts(s.whole, s.archive, 6, std::vector<fs::path>{older});
        ASSERT_TRUE(parts) << parts.error().describe();
        for (const auto& part : *parts) {
            struct stat st {};
            ASSERT_EQ(::stat(part.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode) << part;
        }
    }
}

// The parts joined again are the archive: its entries are read, extracted and
// tested as they were (no entry seems to overlap another).
TEST(SplitParts, JoinedPartsExtractAndTest) {
    TempDir dir;
    std::uint32_t state = 1;
    for (int i = 0; i < 6; ++i) {
        std::string noise(10'000 + i * 977, '\0');
        for (char& c : noise) c = char((state = state * 1103515245u + 12345u) >> 24);
        test::write_file(dir / "in" / ("f" + std::to_string(i)), noise);
    }
    test::write_file(dir / "in/empty", "");
    Progress progress{0};
    const auto compress = [&](const fs::path& whole) {
        return compress_files_parallel({(dir / "in").native()}, whole, CompressOptions{}, progress);
    };
    auto made = compress_in_parts(compress, dir / "a.zip", 4096, {});
    ASSERT_TRUE(made) << made.error().describe();
    const std::vector<fs::path>& parts = made->output_files;
    ASSERT_GT(parts.size(), 2u);
    EXPECT_EQ(parts.front(), dir / "a.001");
    EXPECT_EQ(names_in(dir.path()).size(), parts.size() + 1) << "the work folder is left";
    std::string joined;
    for (const fs::path& part : parts) joined += test::read_file(part);
    test::write_file(dir / "joined.zip", joined);

    auto extracted = extract_archive(dir / "joined.zip", dir / "out", progress);
    ASSERT_TRUE(extracted) << extracted.error().describe();
    EXPECT_EQ(test::read_file(dir / "out/in/f5"), test::read_file(dir / "in/f5"));
    auto tested = test_zip_archive(dir / "joined.zip", progress);
    ASSERT_TRUE(tested) << tested.error().describe();
    EXPECT_EQ(tested->passed, 7u);
}

TEST(SplitParts, MissingArchiveIsAnError) {
    Split s;
    auto parts = split_into_parts(s.work / "gone.zip", s.archive, 10, {});
    ASSERT_FALSE(parts);
    EXPECT_NE(parts.error().message().find("gone.zip"), std::string::npos);
    EXPECT_TRUE(names_in(s.dir.path()).empty());
}

}  // namespace
}  // namespace korvan
