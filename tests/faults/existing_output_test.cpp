// Extraction into a destination that already holds what an entry names: a
// hard link to a file elsewhere, two names of one file (as a case-insensitive
// volume gives), or a file another extraction of the same archive is writing
// at that moment. Each file is created anew, never written through what was
// there, so every name ends holding one entry's bytes whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "faults/fault_fixture.hpp"
#include "lib/engine.hpp"
#include "support/zip_builder.hpp"

namespace korvan::test {
namespace {

Result<ArchiveFormat> extract(const fs::path& archive, const fs::path& dest) {
    Progress progress{0};
    return extract_archive(archive, dest, progress);
}

std::string format_label(const ::testing::TestParamInfo<FixtureFormat>& info) {
    std::string name(fixture_name(info.param));
    std::erase(name, '.');
    return name;
}

class HardLinkInDestination : public ::testing::TestWithParam<FixtureFormat> {};

TEST_P(HardLinkInDestination, IsReplacedAndItsOtherNameKeepsItsBytes) {
    Sandbox box;
    const FileContents files = {{"h", "the entry's bytes\n"}, {"d/g", std::string(70000, 'g')}};
    const fs::path archive = box.out / ("a." + std::string(fixture_name(GetParam())));
    make_fixture_archive(GetParam(), files, box.dir / "work", archive);
    fs::remove_all(box.dir / "work");
    const fs::path dest = box.dir / "dest";
    fs::create_directories(dest / "d");
    write_file(box.dir / "bystander/outside.txt", "outside, never touched\n");
    fs::create_hard_link(box.dir / "bystander/outside.txt", dest / "h");
    fs::create_hard_link(box.dir / "bystander/outside.txt", dest / "d/g");
    const auto before = box.snapshot_except({"dest"});

    ASSERT_TRUE(extract(archive, dest));
    EXPECT_EQ(box.snapshot_except({"dest"}), before);
    EXPECT_EQ(fs::hard_link_count(box.dir / "bystander/outside.txt"), 1u);
    EXPECT_EQ(wrong_files(dest, files), std::vector<std::string>{});
    EXPECT_EQ(read_file(dest / "h"), files.at("h"));
}

INSTANTIATE_TEST_SUITE_P(Formats, HardLinkInDestination,
                         ::testing::Values(FixtureFormat::Zip, FixtureFormat::SevenZ, FixtureFormat::Rar,
                                           FixtureFormat::Tar),
                         format_label);

// "A" and "a" written in parallel reach one file when both names are links to
// it: neither may be left holding bytes of both entries.
TEST(TwoNamesOfOneFile, EachEndsWithOneEntryWhole) {
    Sandbox box;
    const FileContents files = {{"A", random_bytes(6 << 20, 1)}, {"a", random_bytes(5 << 20, 2)}};
    const fs::path archive = box.out / "case.zip";
    make_fixture_archive(FixtureFormat::Zip, files, box.dir / "work", archive);
    fs::remove_all(box.dir / "work");
    const fs::path dest = box.dir / "dest";
    for (int round = 0; round < 8; ++round) {
        fs::remove_all(dest);
        fs::create_directories(dest);
        write_file(dest / "A", "the one file both names reach\n");
        fs::create_hard_link(dest / "A", dest / "a");
        ASSERT_TRUE(extract(archive, dest)) << "round " << round;
        for (const char* name : {"A", "a"}) {
            const std::string bytes = read_file(dest / name);
            ASSERT_TRUE(bytes == files.at("A") || bytes == files.at("a"))
                << name << " holds " << bytes.size() << " bytes of neither entry whole, round " << round;
        }
    }
}

// Two processes extract one archive into one folder at the same time; the
// entry is zstd and large enough to be decoded into a map of its output.
TEST(TwoExtractionsAtOnce, BothSucceedAndTheFileIsWhole) {
    Sandbox box;
    std::string text;
    for (std::uint64_t i = 0; text.size() < (std::size_t(12) << 20); ++i) {
        text += "row " + std::to_string(i * 7919 % 100003) + "\n";
    }
    ZipBuilder builder;
    builder.add({.name = "big.txt", .data = text, .method = 93});
    const fs::path archive = write_zip(box.dir, builder, "big.zip");
    const fs::path dest = box.dir / "dest";
    for (int round = 0; round < 6; ++round) {
        const pid_t first = spawn({bench_program(), "extract", archive.string(), dest.string()}, box.dir / "first.err");
        const pid_t second = spawn({bench_program(), "extract", archive.string(), dest.string()}, box.dir / "second.err");
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        const int first_status = wait_for(first);
        const int second_status = wait_for(second);
        EXPECT_EQ(first_status, 0) << read_file(box.dir / "first.err") << "round " << round;
        EXPECT_EQ(second_status, 0) << read_file(box.dir / "second.err") << "round " << round;
        ASSERT_EQ(wrong_files(dest, {{"big.txt", text}}), std::vector<std::string>{}) << "round " << round;
        ASSERT_TRUE(fs::exists(dest / "big.txt")) << "round " << round;
    }
    fs::remove(box.dir / "first.err");
    fs::remove(box.dir / "second.err");
}

}  // namespace
}  // namespace korvan::test
