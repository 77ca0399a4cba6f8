/*
 * Tests for the GL program-binary cache file. They check where the file goes, given a cache folder
 * and a home folder, and that a stored binary is read back only for the exact key it was written
 * with. A second store must replace the first without leaving a temporary behind. Damaged,
 * foreign, linked or missing files must read as nothing, and a store that cannot be made must fail
 * without creating files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "gui/host/program_cache.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using test::TempDir;

ProgramBinary sample() { return {.key = "Mesa\nllvmpipe\n4.5\nsources", .format = 0x8742, .bytes = {1, 2, 3, 250, 0, 7}}; }

TEST(ProgramCache, LivesInTheUsersCacheFolder) {
    // An absolute cache folder is used as given, while a null or relative one falls back to
    // home/.cache. An empty cache folder with a relative home, or neither folder at all, yields an
    // empty path.
    EXPECT_EQ(program_cache_file("/x/cache", "/home/u"), fs::path("/x/cache/korvan/gl-program"));
    EXPECT_EQ(program_cache_file(nullptr, "/home/u"), fs::path("/home/u/.cache/korvan/gl-program"));
    EXPECT_EQ(program_cache_file("relative", "/home/u"), fs::path("/home/u/.cache/korvan/gl-program"));
    EXPECT_EQ(program_cache_file("", "relative"), fs::path());
    EXPECT_EQ(program_cache_file(nullptr, nullptr), fs::path());
}

TEST(ProgramCache, StoredBinaryComesBackForItsKeyOnly) {
    TempDir dir;
    const fs::path file = dir / "new" / "korvan" / "gl-program";
    ASSERT_TRUE(write_program_binary(file, sample()));
    struct stat folder {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &folder), 0);
    // Folders created for the cache are owner-only (0700), checked on the innermost one.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const auto back = read_program_binary(file, sample().key);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format, sample().format);
    EXPECT_EQ(back->bytes, sample().bytes);
    // The key differs from the stored one only in its version line, and that is enough to refuse
    // it.
    EXPECT_FALSE(read_program_binary(file, "Mesa\nllvmpipe\n4.6\nsources"));  // another driver
    // A second store replaces the first whole and leaves nothing beside it.
    ProgramBinary other = sample();
    other.bytes.assign(100, 9);
    ASSERT_TRUE(write_program_binary(file, other));
    EXPECT_EQ(read_program_binary(file, other.key)->bytes, other.bytes);
    // Only the cache file itself is left in its folder, so the write's temporary was renamed or
    // removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(ProgramCache, DamagedOrForeignFilesArePassedOver) {
    TempDir dir;
    const fs::path file = dir / "gl-program";
    ASSERT_TRUE(write_program_binary(file, sample()));
    const std::string whole = test::read_file(file);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each case is built from a valid file. The "another program's file" case swaps its first 20
    // bytes for a different header of the same length. The last case overwrites the four bytes
    // after that header so the stored key length runs past the file's end.
    const Case cases[] = {
        {"empty", ""},
        {"cut in the magic", whole.substr(0, 5)},
        {"cut in the program", whole.substr(0, whole.size() - 2)},
        {"a byte past its end", whole + "x"},
        {"zeroed", std::string(whole.size(), '\0')},
        {"another program's file", "korvan-gl-program 2\n" + whole.substr(20)},
        {"a key longer than the file", whole.substr(0, 20) + "\xff\xff\xff\x7f" + whole.substr(24)},
    };
    for (const Case& c : cases) {
        test::write_file(file, c.bytes);
        EXPECT_FALSE(read_program_binary(file, sample().key)) << c.name;
    }
    test::write_file(dir / "real", whole);
    fs::remove(file);
    // The link points at a file with valid content, so the refusal comes from it being a link.
    fs::create_symlink(dir / "real", file);
    EXPECT_FALSE(read_program_binary(file, sample().key)) << "a link";
    EXPECT_FALSE(read_program_binary(dir / "missing", sample().key));
}

TEST(ProgramCache, StoreThatCannotBeMadeFailsAndLeavesNothing) {
    TempDir dir;
    test::write_file(dir / "file", "x");
    EXPECT_FALSE(write_program_binary(dir / "file" / "gl-program", sample()));  // its folder is a file
    fs::create_directory(dir / "gl-program");
    EXPECT_FALSE(write_program_binary(dir / "gl-program", sample()));  // a folder stands in its place
    // Only "file" and the "gl-program" folder remain, so neither failed store created anything.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace korvan
