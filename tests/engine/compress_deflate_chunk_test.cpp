/*
 * Checks that chunks deflated separately by ChunkBoard join into one raw deflate stream. Both zlib
 * and codecs::inflate_whole must expand that stream back to the input. The cases cover several
 * levels, empty and one-byte chunks, incompressible data, many irregular chunk ends, and helper
 * threads sharing one file's chunks.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <thread>

#include "lib/codecs/decoder.hpp"
#include "lib/codecs/encoder.hpp"
#include "lib/compress/compress_chunks.hpp"

namespace korvan::test {
namespace {

// 2 << 20 is 2 MiB, so the layouts below land exactly on whole-chunk boundaries and one byte past
// them.
constexpr std::size_t kChunk = 2 << 20;

std::vector<std::uint8_t> mixed_data(std::size_t n) {
    std::vector<std::uint8_t> data(n);
    std::mt19937 random(7);
    // Data comes in 4 KiB blocks: blocks whose number divides by three get seeded random bytes,
    // and the others repeat a 16-byte text. For example, bytes 0–4095 are random and bytes
    // 4096–12287 are text.
    for (std::size_t i = 0; i < n; ++i) data[i] = (i / 4096) % 3 == 0 ? random() & 0xFF : "repetitive text "[i % 16];
    return data;
}

std::vector<std::uint8_t> random_data(std::size_t n) {
    std::vector<std::uint8_t> data(n);
    std::mt19937 random(11);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    return data;
}

// Turns sizes into back-to-back half-open ranges and flags only the final one as last; for
// example, {2, 3} gives [0,2) and [2,5). It expects at least one size.
std::vector<DeflateChunk> chunks_of(const std::vector<std::size_t>& sizes) {
    std::vector<DeflateChunk> chunks;
    std::size_t start = 0;
    for (std::size_t size : sizes) {
        chunks.push_back({start, start + size, false});
        start += size;
    }
    chunks.back().is_last = true;
    return chunks;
}

// zlib's raw inflate, which must end the stream exactly at its last byte.
bool zlib_inflates_to(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& expected) {
    // -MAX_WBITS selects raw deflate with no zlib header, which is what the chunks produce.
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    // One spare byte of room lets any extra output show up as total_out above the expected size
    // instead of being cut off.
    std::vector<std::uint8_t> out(expected.size() + 1);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    // Requiring avail_in == 0 means the stream must end exactly at its last byte, with nothing
    // left over after the final block.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == expected.size();
    inflateEnd(&z);
    out.resize(expected.size());
    return whole && out == expected;
}

void expect_one_stream(ChunkBoard& board, const std::vector<std::uint8_t>& data, const std::vector<std::size_t>& sizes,
                       int level) {
    const auto chunks = chunks_of(sizes);
    std::vector<std::uint8_t> stream;
    // The callback appends each chunk's output in the order it is handed over, so a misordered or
    // badly joined chunk shows up as a failed inflate.
    auto deflated = board.deflate(data, chunks, level, [&](const DeflateChunk&, codecs::ByteSpan out) -> Result<bool> {
        stream.insert(stream.end(), out.begin(), out.end());
        return true;
    });
    ASSERT_TRUE(deflated) << deflated.error().describe();
    EXPECT_TRUE(zlib_inflates_to(stream, data));
    std::vector<std::uint8_t> back(data.size());
    ASSERT_TRUE(codecs::inflate_whole(stream, back));
    EXPECT_TRUE(back == data);
}

struct Layout {
    const char* label;
    std::vector<std::uint8_t> data;
    std::vector<std::size_t> chunks;
};

TEST(CompressDeflateChunk, ConcatenatedChunksInflateAsOneStream) {
    const std::vector<Layout> layouts = {
        {"empty chunk before the last", mixed_data(1), {0, 1}},
        {"one byte, then one byte", mixed_data(2), {1, 1}},
        {"exactly two chunks", mixed_data(2 * kChunk), {kChunk, kChunk}},
        {"two chunks and one byte", mixed_data(2 * kChunk + 1), {kChunk, kChunk, 1}},
        {"incompressible", random_data(kChunk + 100), {kChunk, 100}},
    };
    for (const auto& layout : layouts) {
        for (int level : {0, 1, 6, 12}) {
            SCOPED_TRACE(std::string(layout.label) + ", level " + std::to_string(level));
            // Each case gets a fresh board of four, so one layout's state cannot carry into the
            // next.
            ChunkBoard board(4);
            expect_one_stream(board, layout.data, layout.chunks, level);
        }
    }
}

// Many small chunks end at every bit position of their last byte, the cases
// where the empty stored block does and does not fit in the padding.
TEST(CompressDeflateChunk, ChunksEndingAtEveryBitJoin) {
    // Draws 300 sizes from 1 to 3000 bytes with a fixed seed, so the run is repeatable.
    std::mt19937 random(5);
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    for (int i = 0; i < 300; ++i) {
        sizes.push_back(1 + random() % 3000);
        total += sizes.back();
    }
    const auto data = mixed_data(total);
    for (int level : {1, 6}) {
        SCOPED_TRACE("level " + std::to_string(level));
        ChunkBoard board(4);
        expect_one_stream(board, data, sizes, level);
    }
}

// Helpers finish chunks out of order within a window of two; the owner still
// gets them in order, and the helpers leave once no file is being worked on.
TEST(CompressDeflateChunk, HelpersShareTheChunksOfAFile) {
    ChunkBoard board(2);
    const std::vector<std::size_t> sizes(40, 64 << 10);
    const auto data = mixed_data(40 << 16);
    std::vector<std::thread> helpers;
    {
        // Working marks a file as in progress for this scope. The helpers are joined only after
        // the scope ends, since they leave once no file is being worked on.
        const ChunkBoard::Working working(board);
        for (int i = 0; i < 4; ++i) helpers.emplace_back([&] { board.help_to_the_end(); });
        expect_one_stream(board, data, sizes, 6);
    }
    for (auto& helper : helpers) helper.join();
}

TEST(CompressDeflateChunk, EmptyLastChunkIsAValidStream) {
    // Empty input with the last flag set must still give a stream that inflates to zero bytes.
    auto out = codecs::deflate_chunk({}, 6, true);
    ASSERT_TRUE(out);
    std::vector<std::uint8_t> none;
    EXPECT_TRUE(codecs::inflate_whole(*out, none));
}

}  // namespace
}  // namespace korvan::test
