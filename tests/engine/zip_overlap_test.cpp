/*
 * Checks the overlap rule: central records must not share local data, run into another entry's
 * local record or run into the central directory. Otherwise extraction, testing and editing must
 * fail before writing output, counting progress or leaving a temporary, while listing still
 * succeeds. Four hand-built cases check the error's top-level message and root cause, then compare
 * the archive bytes and folder contents with their state before. The second test writes one input
 * tree with zip, 7zz, bsdtar and the library's own writer. Each archive must pass
 * zip::check_no_overlap and a no-op edit, and, unless encrypted, extraction and testing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "lib/common/mapped_file.hpp"
#include "lib/engine.hpp"
#include "lib/zip/overlap_check.hpp"
#include "lib/zip/zip_writer.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::TempDir;
using test::ZipBuilder;

// Counts only the direct children of folder.
std::size_t items_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Runs apply_zip_edits with an empty edit list, reaching the edit path's archive checks with
// nothing to change.
Result<ZipEditResult> edit_without_changes(const fs::path& archive) {
    Progress progress{0};
    return apply_zip_edits(archive, {}, CompressOptions{}, progress);
}

// One hand-built overlap, the builder calls that make it, and the root cause it must produce.
struct OverlapCase {
    const char* what;
    std::function<void(ZipBuilder&)> build;
    std::string reason;
};

std::vector<OverlapCase> overlap_cases() {
    // One 64 KiB zero-filled entry deflates to a small record. With 99 central copies, 100 names
    // would claim 100 × 65,536 = 6,553,600 bytes from it.
    const std::string zeros(64 << 10, '\0');
    return {
        {"many central records share one local record",
         [zeros](ZipBuilder& b) {
             b.add({.name = "bomb", .data = zeros, .method = 8});
             for (int i = 1; i < 100; ++i) b.add_central_copy(0, "bomb" + std::to_string(i));
         },
         "invalid Zip archive: entries overlap"},
        {"data runs into the next local record",
         [](ZipBuilder& b) {
             const std::string deflated = test::raw_deflate("first");
             // The recorded compressed size is 40 bytes more than the deflated stream, so the
             // claimed extent reaches into b's local record.
             b.add({.name = "a", .data = "first", .method = 8,
                    .compressed_size = static_cast<std::uint32_t>(deflated.size() + 40)});
             b.add({.name = "b", .data = "second", .method = 8});
         },
         "invalid Zip archive: entries overlap"},
        {"overlap with the central directory in another order than the file",
         [](ZipBuilder& b) {
             b.add({.name = "a", .data = "first"});
             b.add({.name = "b", .data = "second"});
             // 42 bytes: c's own 5, then d's 30-byte fixed local header, one-byte name and the 6
             // bytes of "fourth", so c's claimed data ends exactly where d's record does.
             b.add({.name = "c", .data = "third", .size = 5 + 30 + 1 + 6, .compressed_size = 5 + 30 + 1 + 6});
             b.add({.name = "d", .data = "fourth"});
             // Reversing the directory checks that overlap is found even when central order
             // differs from file order.
             b.reverse_directory();
         },
         "invalid Zip archive: entries overlap"},
        {"the last entry's data runs into the central directory",
         [](ZipBuilder& b) {
             b.add({.name = "a", .data = "first"});
             // "last" plus 10 more bytes, which fall in the central directory that follows the
             // last local record.
             b.add({.name = "b", .data = "last", .size = 4 + 10, .compressed_size = 4 + 10});
         },
         "invalid Zip archive: entry data runs into the central directory"},
    };
}

// Extraction, test and editing refuse before writing anything; listing still shows the entries.
TEST(ZipOverlap, RefusedBeforeAnyOutput) {
    for (const OverlapCase& c : overlap_cases()) {
        TempDir dir;
        ZipBuilder builder;
        c.build(builder);
        const fs::path zip = test::write_zip(dir, builder);
        const std::string before = test::read_file(zip);
        // Listing must still succeed on every case.
        EXPECT_TRUE(parse_central_directory(zip)) << c.what;

        Progress progress{0};
        auto extracted = extract_archive(zip, dir / "out", progress);
        auto tested = test_zip_archive(zip, progress);
        auto edited = edit_without_changes(zip);
        // Keeps each operation's error, or nullopt if it succeeded, so one loop can require all
        // three to fail the same way.
        const std::vector<std::pair<const char*, std::optional<Error>>> outcomes = {
            {"extract", extracted ? std::nullopt : std::optional(extracted.error())},
            {"test", tested ? std::nullopt : std::optional(tested.error())},
            {"edit", edited ? std::nullopt : std::optional(edited.error())},
        };
        for (const auto& [operation, error] : outcomes) {
            ASSERT_TRUE(error) << c.what << ": " << operation;
            EXPECT_EQ(error->message(), "ZIP 파일 파싱 실패") << c.what << ": " << operation;
            // root_cause separates an overlap between entries from data running into the
            // directory, which share the top-level message.
            EXPECT_EQ(error->root_cause(), c.reason) << c.what << ": " << operation;
        }
        // Nothing may be left behind: no output folder, progress still 0, the archive unchanged
        // byte for byte, and the zip the only item in the folder.
        EXPECT_FALSE(fs::exists(dir / "out")) << c.what;
        EXPECT_EQ(progress.load(), 0u) << c.what;
        EXPECT_EQ(test::read_file(zip), before) << c.what;
        EXPECT_EQ(items_in(dir.path()), 1u) << c.what << ": a temporary stayed";
    }
}

// The input every tool archives: folders, an empty folder, empty and small
// files, and a file that does not compress.
fs::path writer_input(const TempDir& dir) {
    // Builds the shared input tree under the temporary folder and returns its root.
    const fs::path in = dir / "in";
    test::write_file(in / "docs/readme.txt", "read me\n");
    test::write_file(in / "docs/empty.txt", "");
    fs::create_directories(in / "empty-folder");
    std::string noise(200'000, '\0');
    std::uint32_t state = 7;
    // The fixed seed and linear congruential step make the bytes repeatable, and each byte takes
    // the top 8 bits of the 32-bit state.
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    test::write_file(in / "noise.bin", noise);
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
    test::write_file(in / "text.txt", text);
    return in;
}

// Archives the tree's four top-level items in one call; the progress counter is local and
// discarded.
Result<CompressResult> compress_tree(const fs::path& in, const fs::path& zip, CompressOptions options) {
    Progress progress{0};
    return compress_files_parallel({(in / "docs").native(), (in / "empty-folder").native(), (in / "noise.bin").native(),
                                    (in / "text.txt").native()},
                                   zip, options, progress);
}

// Every file of the tree through our writer in ZIP64 form (limits lowered).
void write_zip64(const fs::path& in, const fs::path& zip) {
    // Limits of 1,000 bytes and 3 entries are exceeded by this five-entry archive and its
    // 200,000-byte noise.bin, so ZIP64 handling applies without gigabytes of data.
    const zip::Zip64Limits limits{.size = 1000, .count = 3};
    const int fd = ::open(zip.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    FileSink sink(fd);
    zip::ZipWriter writer(sink, limits);
    ASSERT_TRUE(writer.add_directory("empty-folder"));
    for (const char* name : {"docs/readme.txt", "docs/empty.txt", "noise.bin", "text.txt"}) {
        const std::string data = test::read_file(in / name);
        zip::EntryOptions options;
        // Odd-sized data is stored and even-sized data deflated, so both methods appear; the
        // 8-byte readme.txt is deflated.
        options.method = data.size() % 2 ? zip::kMethodStored : zip::kMethodDeflate;
        options.large_file = zip::needs_large_file(data.size(), limits);
        ASSERT_TRUE(writer.add_whole(name, options, test::bytes_of(data)));
    }
    // The writer must finish before the sink is flushed, and only then is the descriptor closed.
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(sink.flush());
    ::close(fd);
}

struct WriterCase {
    const char* what;
    const char* tool;  // skipped when missing; empty: our own writer
    std::function<void(const fs::path& in, const fs::path& zip)> make;
    bool encrypted = false;  // only editing can take it without a password
};

// A nonzero exit fails the running test, though as a void helper the assertion only returns from
// this function.
void shell(const std::string& command, const fs::path& cwd) {
    ASSERT_EQ(test::run({"sh", "-c", command}, cwd).status, 0) << command;
}

std::vector<WriterCase> writer_cases() {
    // Runs from the parent of in, so archived paths begin with "in/".
    const auto in_parent = [](const fs::path& in, const std::string& command) { shell(command, in.parent_path()); };
    // Turns CompressOptions into a make function that archives the tree through compress_tree.
    const auto ours = [](CompressOptions options) {
        return [options](const fs::path& in, const fs::path& zip) { ASSERT_TRUE(compress_tree(in, zip, options)); };
    };
    // Piping zip's output through cat makes the output unseekable, the data-descriptor form these
    // cases name. The two stub cases differ only in whether zip -qA then adjusts the recorded
    // offsets for the prefix.
    return {
        {"zip", "zip", [=](auto& in, auto& zip) { in_parent(in, "zip -qr '" + zip.native() + "' in"); }},
        {"zip, ZIP64 forced", "zip", [=](auto& in, auto& zip) { in_parent(in, "zip -qr -fz '" + zip.native() + "' in"); }},
        {"zip streamed: data descriptors", "zip",
         [=](auto& in, auto& zip) { in_parent(in, "zip -qr - in | cat > '" + zip.native() + "'"); }},
        {"a stub in front of a streamed zip", "zip",
         [=](auto& in, auto& zip) { in_parent(in, "{ printf '#!/bin/sh\\nexit 0\\n'; zip -qr - in | cat; } > '" + zip.native() + "'"); }},
        {"a stub in front, offsets adjusted", "zip",
         [=](auto& in, auto& zip) {
             in_parent(in, "{ printf '#!/bin/sh\\nexit 0\\n'; zip -qr - in | cat; } > '" + zip.native() + "' && zip -qA '" +
                               zip.native() + "'");
         }},
        {"7zz", "7zz", [=](auto& in, auto& zip) { in_parent(in, "7zz a -tzip -bso0 -bsp0 '" + zip.native() + "' in"); }},
        {"bsdtar", "bsdtar", [=](auto& in, auto& zip) { in_parent(in, "bsdtar -a -cf '" + zip.native() + "' in"); }},
        {"ours, deflate", "", ours({.method = CompressMethod::Deflate})},
        {"ours, zstd", "", ours({.method = CompressMethod::Zstd})},
        {"ours, stored", "", ours({.method = CompressMethod::Store})},
        {"ours, ZIP64", "", write_zip64},
        {"ours, ZipCrypto with data descriptors", "",
         ours({.password = "pw", .encryption = EncryptionKind::ZipCrypto, .method = CompressMethod::Deflate}), true},
        {"ours, AES-256", "", ours({.password = "pw", .encryption = EncryptionKind::Aes256}), true},
    };
}

TEST(ZipOverlap, ArchivesOfRealWritersPass) {
    for (const WriterCase& c : writer_cases()) {
        // An empty tool marks the library's own writer, which always runs; a missing external tool
        // skips its case silently.
        if (*c.tool != '\0' && !test::have_tool(c.tool)) continue;
        TempDir dir;
        const fs::path in = writer_input(dir);
        const fs::path zip = dir / "t.zip";
        c.make(in, zip);
        auto map = ReadMap::open(zip);
        ASSERT_TRUE(map) << c.what;
        // Reads the directory from the mapped bytes and runs the overlap check directly, apart
        // from the operations that apply it.
        auto directory = zip::read_central_directory(map->bytes());
        ASSERT_TRUE(directory) << c.what << ": " << directory.error().describe();
        auto apart = zip::check_no_overlap(map->bytes(), *directory);
        EXPECT_TRUE(apart) << c.what << ": " << apart.error().describe();
        // Encrypted archives skip extraction and testing, which would need the password.
        if (!c.encrypted) {
            Progress progress{0};
            auto extracted = extract_archive(zip, dir / "out", progress);
            EXPECT_TRUE(extracted) << c.what << ": " << extracted.error().describe();
            auto tested = test_zip_archive(zip, progress);
            ASSERT_TRUE(tested) << c.what << ": " << tested.error().describe();
            EXPECT_EQ(tested->failed, 0u) << c.what;
        }
        // A no-op edit must succeed for every writer, encrypted or not.
        auto edited = edit_without_changes(zip);
        EXPECT_TRUE(edited) << c.what << ": " << edited.error().describe();
    }
}

}  // namespace
}  // namespace korvan
