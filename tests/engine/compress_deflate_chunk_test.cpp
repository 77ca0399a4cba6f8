#include <gtest/gtest.h>

#include <random>

#include "lib/codecs/decoder.hpp"
#include "lib/codecs/encoder.hpp"

namespace korvan::test {
namespace {

std::vector<std::uint8_t> mixed_data(std::size_t n) {
    std::vector<std::uint8_t> data(n);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < n; ++i) data[i] = (i / 4096) % 3 == 0 ? random() & 0xFF : "repetitive text "[i % 16];
    return data;
}

std::vector<codecs::DeflateChunk> chunks_of(std::size_t size, std::size_t chunk, std::size_t dictionary) {
    std::vector<codecs::DeflateChunk> chunks;
    for (std::size_t start = 0; start < size; start += chunk) {
        chunks.push_back({start, std::min(size, start + chunk), start > dictionary ? start - dictionary : 0,
                          start + chunk >= size});
    }
    return chunks;
}

TEST(CompressDeflateChunk, ConcatenatedChunksInflateAsOneStream) {
    // 4 MiB + 1 byte: three chunks, the last of one byte with its dictionary.
    const auto data = mixed_data((4 << 20) + 1);
    const auto chunks = chunks_of(data.size(), 2 << 20, 32 << 10);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[2].end - chunks[2].start, 1u);
    for (int level : {0, 1, 6, 9}) {
        auto outputs = codecs::deflate_chunks_parallel(data, chunks, level);
        ASSERT_TRUE(outputs);
        std::vector<std::uint8_t> stream;
        for (const auto& out : *outputs) stream.insert(stream.end(), out.begin(), out.end());
        std::vector<std::uint8_t> back(data.size());
        ASSERT_TRUE(codecs::inflate_whole(stream, back)) << "level " << level;
        EXPECT_TRUE(back == data) << "level " << level;
    }
}

TEST(CompressDeflateChunk, DictionaryLetsAChunkReferBack) {
    const std::vector<std::uint8_t> block = mixed_data(20000);
    std::vector<std::uint8_t> twice = block;
    twice.insert(twice.end(), block.begin(), block.end());
    const std::span<const std::uint8_t> second(twice.data() + block.size(), block.size());
    auto alone = codecs::deflate_chunk(second, std::nullopt, 6, true);
    auto with_dictionary = codecs::deflate_chunk(second, std::span<const std::uint8_t>(block), 6, true);
    ASSERT_TRUE(alone && with_dictionary);
    EXPECT_LT(with_dictionary->size() * 4, alone->size());
}

TEST(CompressDeflateChunk, EmptyLastChunkIsAValidStream) {
    auto out = codecs::deflate_chunk({}, std::nullopt, 6, true);
    ASSERT_TRUE(out);
    std::vector<std::uint8_t> none;
    EXPECT_TRUE(codecs::inflate_whole(*out, none));
}

}  // namespace
}  // namespace korvan::test
