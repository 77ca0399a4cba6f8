/*
 * Damages a small archive by truncation and by random byte changes, then runs every public ZIP
 * operation on the result, checking only that each returns and writes nothing outside its folder.
 * A last test reads each compression method through EntryReader in buffers of changing small sizes
 * and compares the bytes and CRC-32 with the source text.
 */
#include <gtest/gtest.h>

#include <random>

#include "lib/engine.hpp"
#include "lib/zip/zip_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::TempDir;
using test::ZipBuilder;

// One folder plus one entry each for stored, deflate, zstd and bzip2, so damage can hit each
// decoder.
std::string sample_archive() {
    ZipBuilder b;
    b.add({.name = "d/"});
    b.add({.name = "d/s.txt", .data = "stored text"});
    b.add({.name = "d/f.txt", .data = std::string(300, 'f') + "deflated", .method = 8});
    b.add({.name = "z.bin", .data = std::string(200, 'z'), .method = 93});
    b.add({.name = "b.bin", .data = std::string(200, 'b'), .method = 12});
    return b.bytes();
}

// Every operation on the damaged bytes must end with a result, never a crash,
// and nothing may appear outside the destination.
void exercise(const TempDir& dir, const std::string& bytes) {
    test::write_file(dir / "in/a.zip", bytes);
    const fs::path zip = dir / "in/a.zip";
    (void)parse_central_directory(zip);
    Progress progress{0};
    (void)test_zip_archive(zip, progress);
    // The archive has five entries, so index 5 also checks a request past the last entry; each
    // read is capped at 1 MiB.
    for (std::size_t i = 0; i < 6; ++i) (void)extract_entry_to_memory(zip, i, 1 << 20);
    (void)extract_archive(zip, dir / "out/x", progress);
    fs::remove_all(dir / "out/x");
    // Only out/x was given to extraction; after it is removed, anything left in "out" would have
    // escaped it.
    ASSERT_TRUE(fs::is_empty(dir / "out"));
}

TEST(ZipHostile, TruncationsFailCleanly) {
    TempDir dir;
    fs::create_directories(dir / "out");
    const std::string bytes = sample_archive();
    // Every third length from 0 (an empty file) up to one byte short of the whole archive.
    for (std::size_t length = 0; length < bytes.size(); length += 3) exercise(dir, bytes.substr(0, length));
}

TEST(ZipHostile, RandomByteDamageFailsCleanly) {
    TempDir dir;
    fs::create_directories(dir / "out");
    const std::string bytes = sample_archive();
    // A fixed seed makes the 200 damaged archives the same on every run, so a failure can be
    // repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        std::string damaged = bytes;
        // From one to four bytes are replaced in each round; a replacement may equal the old byte.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k) damaged[rng() % damaged.size()] = static_cast<char>(rng());
        exercise(dir, damaged);
    }
}

TEST(ZipHostile, ReaderGivesTheSameBytesThroughTinyBuffers) {
    const std::string text = [] {
        std::string t;
        for (int i = 0; i < 20000; ++i) t += std::to_string(i * 31) + ",";
        return t;
    }();
    for (std::uint16_t method : {0, 8, 12, 93}) {
        ZipBuilder b;
        b.add({.name = "e", .data = text, .method = method});
        const std::string archive = b.bytes();
        const zip::Bytes bytes(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
        auto directory = zip::read_central_directory(bytes);
        ASSERT_TRUE(directory) << directory.error().describe();
        auto reader = zip::EntryReader::open(bytes, directory->records[0]);
        ASSERT_TRUE(reader) << reader.error().describe();
        std::string out;
        std::uint8_t chunk[31];
        for (std::size_t step = 0;; ++step) {
            // Buffer sizes cycle through 1 to 31 bytes, so reads end at many different points
            // within the decoders' own blocks.
            auto n = reader->read(std::span(chunk, 1 + step % 31));
            ASSERT_TRUE(n) << method << ": " << n.error().describe();
            if (*n == 0) break;
            out.append(reinterpret_cast<const char*>(chunk), *n);
        }
        EXPECT_TRUE(out == text) << method;
        // The reader's CRC-32 covers every byte it has handed out, so it must match the CRC-32 of
        // the whole text.
        EXPECT_EQ(reader->crc(), test::crc32_of(text));
    }
}

}  // namespace
}  // namespace korvan
