/*
 * Checks codecs::parallel_inflate, which decodes a raw deflate stream in chunks and hands output
 * parts to a sink at their byte offsets, against streams made by zlib, libdeflate and a hand-built
 * fixed-Huffman encoder. For each stream, chunk size and batch it compares reassembled bytes,
 * size, CRC-32 and consumed count with the known data. Damaged streams must fail exactly when zlib
 * fails and otherwise match its output, and known-bad streams must fail with a given root cause.
 */
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "lib/codecs/parallel_inflate.hpp"

namespace korvan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Text with the redundancy of prose: words drawn from a vocabulary.
Bytes text(std::size_t n, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::vector<std::string> words(3000);
    for (auto& w : words) {
        // Each word has 2 + (0..8) = 2 to 10 letters.
        for (std::size_t k = 0, len = 2 + random() % 9; k < len; ++k) w += static_cast<char>('a' + random() % 26);
    }
    Bytes out;
    // The last word and its separator can pass n by up to 10 bytes, which the 16 spare bytes cover
    // before the resize cuts the text to exactly n.
    out.reserve(n + 16);
    while (out.size() < n) {
        const std::string& w = words[random() % words.size()];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(random() % 12 == 0 ? '\n' : ' ');
    }
    out.resize(n);
    return out;
}

// Random blocks of `period` bytes repeated with a few changes: matches at
// exactly that distance across every chunk boundary.
Bytes periodic(std::size_t n, std::size_t period) {
    std::mt19937 random(static_cast<unsigned>(period));
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The first period bytes are random; after that each byte copies the one a period back,
        // except that about one in 97 is drawn anew, so matches break often.
        out[i] = i < period || random() % 97 == 0 ? static_cast<std::uint8_t>(random()) : out[i - period];
    }
    return out;
}

Bytes zlib_deflate(const Bytes& data, int level, int mem_level = 8, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    // Negative window bits ask zlib for a raw stream with no header or trailer, the form
    // parallel_inflate reads; the case named many small blocks passes mem_level 1.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, mem_level, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes libdeflate_deflate(const Bytes& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// One fixed-Huffman block of literals only, however long the data.
Bytes one_fixed_block(const Bytes& data) {
    Bytes out;
    std::uint64_t acc = 0;
    unsigned bits = 0;
    // Bits gather least significant first in acc and leave a byte at a time, as deflate packs its
    // fields.
    const auto put = [&](std::uint32_t value, unsigned n) {
        acc |= std::uint64_t{value} << bits;
        bits += n;
        while (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    const auto put_code = [&](std::uint32_t code, unsigned n) {  // Huffman codes go most significant bit first
        for (unsigned i = n; i-- > 0;) put((code >> i) & 1, 1);
    };
    // First header bit: this is the final block.
    put(1, 1);
    // Block type 1, fixed Huffman, in two bits.
    put(1, 2);
    // Fixed codes: bytes 0 to 143 take 8-bit codes from 0x30, bytes 144 to 255 take 9-bit codes
    // from 0x190; 'a' (97) is written as 0x91 in 8 bits.
    for (const std::uint8_t b : data) b < 144 ? put_code(0x30 + b, 8) : put_code(0x190 + b - 144, 9);
    // End-of-block symbol 256, whose fixed code is seven zero bits.
    put_code(0, 7);
    if (bits > 0) put(0, 8 - bits);
    return out;
}

// zlib's verdict on a raw stream: its output, or nothing on an error.
std::optional<Bytes> zlib_inflate(const Bytes& stream) {
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    Bytes out;
    Bytes buffer(1 << 16);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    // Each round drains up to 64 KiB into out; a stream that stops early leaves no input and
    // Z_BUF_ERROR, which ends the loop and, like any code other than Z_STREAM_END, counts as
    // failure.
    while (rc == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer.data(), z.next_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

struct Decoded {
    Result<codecs::InflateOutcome> outcome;
    Bytes bytes;
};

Decoded parallel(const Bytes& stream, std::size_t chunk_bytes, std::size_t batch, std::uint64_t hint = 0) {
    // Starts as a failure so a result that is never assigned cannot pass.
    Decoded d{fail("unset"), {}};
    std::mutex mutex;
    // The lock lets parts arrive concurrently and the offset places them in any order; the buffer
    // grows first, so a 10-byte part at offset 100 makes it at least 110 bytes.
    const codecs::InflateSink sink = [&](std::uint64_t offset, std::span<const std::uint8_t> part) -> Result<void> {
        const std::lock_guard lock(mutex);
        if (d.bytes.size() < offset + part.size()) d.bytes.resize(offset + part.size());
        std::copy(part.begin(), part.end(), d.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return {};
    };
    d.outcome = codecs::parallel_inflate(stream, sink, {.size_hint = hint, .chunk_bytes = chunk_bytes, .batch = batch});
    return d;
}

std::uint32_t crc_of(const Bytes& data) {
    return static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
}

struct StreamCase {
    const char* name;
    Bytes data;
    Bytes stream;
};

std::vector<StreamCase> stream_cases() {
    const Bytes prose = text(3 << 20);
    std::vector<StreamCase> cases;
    for (const int level : {1, 6, 9}) cases.push_back({"zlib level", prose, zlib_deflate(prose, level)});
    cases.back().name = "zlib level 9";
    cases.push_back({"many small blocks", prose, zlib_deflate(prose, 6, 1)});
    cases.push_back({"libdeflate 6", prose, libdeflate_deflate(prose, 6)});
    cases.push_back({"libdeflate 12", prose, libdeflate_deflate(prose, 12)});
    cases.push_back({"fixed Huffman blocks", prose, zlib_deflate(prose, 6, 8, Z_FIXED)});
    const Bytes small = text(1 << 20, 2);
    // 1 MiB written as one block, so no block boundary falls between chunks.
    cases.push_back({"one huge fixed block", small, one_fixed_block(small)});
    // Stored blocks whose bytes are themselves deflate data: full of valid-looking block headers.
    const Bytes inner = zlib_deflate(text(2 << 20, 3), 6, 1);
    cases.push_back({"stored blocks of deflate data", inner, zlib_deflate(inner, 0)});
    Bytes noise(3 << 20);
    std::mt19937 noise_source(12);
    for (auto& b : noise) b = static_cast<std::uint8_t>(noise_source());
    cases.push_back({"random data in stored blocks, zlib", noise, zlib_deflate(noise, 6)});
    cases.push_back({"random data in stored blocks, libdeflate", noise, libdeflate_deflate(noise, 6)});
    Bytes mixed = text(1 << 20, 4);
    std::mt19937 random(5);
    // 512 KiB of random bytes between two megabytes of text, so one stream switches from
    // compressible data to incompressible data and back.
    for (int i = 0; i < (1 << 19); ++i) mixed.push_back(static_cast<std::uint8_t>(random()));
    const Bytes tail = text(1 << 20, 6);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    cases.push_back({"text, random, text", mixed, zlib_deflate(mixed, 6)});
    // Periods just below and at 32768, the farthest back a deflate match may reach.
    for (const std::size_t period : {32766, 32767, 32768}) {
        const Bytes data = periodic(3 << 20, period);
        cases.push_back({"matches at the window's edge", data, zlib_deflate(data, 6)});
    }
    const Bytes zeros(6 << 20, 0);
    // Zeros compress to a tiny stream, so little input stands for a great deal of output.
    cases.push_back({"zeros", zeros, zlib_deflate(zeros, 9, 9)});
    return cases;
}

TEST(ParallelInflate, MatchesTheDataWhateverTheChunkingAndBatch) {
    struct Split {
        std::size_t chunk_bytes;
        std::size_t batch;
    };
    const Split splits[] = {{0, 0}, {20 << 10, 1}, {20 << 10, 3}, {64 << 10, 16}, {200 << 10, 2}};
    for (const StreamCase& c : stream_cases()) {
        for (const Split split : splits) {
            const Decoded d = parallel(c.stream, split.chunk_bytes, split.batch, c.data.size());
            const std::string where = std::string(c.name) + ", chunk " + std::to_string(split.chunk_bytes) +
                                      ", batch " + std::to_string(split.batch);
            ASSERT_TRUE(d.outcome) << where << ": " << d.outcome.error().message();
            EXPECT_EQ(d.outcome->size, c.data.size()) << where;
            EXPECT_TRUE(d.bytes == c.data) << where;
            EXPECT_EQ(d.outcome->crc, crc_of(c.data)) << where;
            EXPECT_EQ(d.outcome->consumed, c.stream.size()) << where;
        }
    }
}

TEST(ParallelInflate, DamagedStreamsFailOrDecodeAsZlibDoes) {
    const Bytes data = text(1 << 20, 7);
    const Bytes good = zlib_deflate(data, 6, 2);
    std::mt19937 random(11);
    for (int trial = 0; trial < 24; ++trial) {
        Bytes bad = good;
        // XOR with 1 to 255 always changes the byte; every fourth trial also cuts the stream at
        // that byte.
        const std::size_t at = random() % bad.size();
        bad[at] ^= static_cast<std::uint8_t>(1 + random() % 255);
        if (trial % 4 == 0) bad.resize(at);  // cut short as well
        // zlib's result is the reference: a flipped byte can leave a stream that still decodes,
        // and then the parallel decoder must give the same bytes rather than fail.
        const std::optional<Bytes> expected = zlib_inflate(bad);
        const Decoded d = parallel(bad, 16 << 10, 4, data.size());
        ASSERT_EQ(bool(d.outcome), expected.has_value()) << "byte " << at << (d.outcome ? "" : ": " + d.outcome.error().message());
        if (expected) {
            EXPECT_TRUE(d.bytes == *expected) << "byte " << at;
        }
    }
}

TEST(ParallelInflate, RefusesBadStreams) {
    const Bytes data = text(1 << 20, 8);
    const Bytes stream = zlib_deflate(data, 6);
    // A match at distance 1 before any byte was written: fixed block, length 3, distance 1.
    const Bytes before_start = {0x03, 0x02, 0x00};
    // A dynamic block whose only distance code is 9 bits long: an incomplete
    // set, which zlib refuses unless its one code has one bit.
    const Bytes long_lone_distance = {
        0xED, 0xC1, 0x6B, 0x4F, 0x52, 0x01, 0x18, 0x00, 0x60, 0x09, 0x19, 0xA9, 0xAD, 0xC0, 0x07, 0x95, 0x6A, 0xCE,
        0x00, 0x14, 0x53, 0x14, 0x73, 0x6B, 0xE9, 0xC2, 0x94, 0x5A, 0xFD, 0x78, 0x6D, 0x99, 0x25, 0x33, 0x0B, 0x39,
        0x0B, 0x3F, 0x27, 0x0B, 0x3F, 0x27, 0x25, 0x33, 0x0B, 0x39, 0x0B, 0x3F, 0x27, 0x0B, 0x3F, 0x27};
    struct Bad {
        const char* name;
        Bytes stream;
        std::uint64_t limit;
        const char* reason;
    };
    // Every failure shares the top message and the root cause tells them apart; the last case sets
    // the limit one byte below the data's length.
    const Bad cases[] = {
        {"cut short", Bytes(stream.begin(), stream.begin() + stream.size() / 2), UINT64_MAX,
         "unexpected end of deflate data"},
        {"empty", {}, UINT64_MAX, "unexpected end of deflate data"},
        {"reserved block type", {0x07}, UINT64_MAX, "invalid block type"},
        {"distance before the start", before_start, UINT64_MAX, "invalid distance too far back"},
        {"lone distance code of 9 bits", long_lone_distance, UINT64_MAX, "invalid distances set"},
        {"longer than the limit", stream, data.size() - 1, "data longer than the recorded size"},
    };
    const codecs::InflateSink ignore = [](std::uint64_t, std::span<const std::uint8_t>) -> Result<void> { return {}; };
    for (const Bad& bad : cases) {
        auto outcome = codecs::parallel_inflate(bad.stream, ignore, {.limit = bad.limit, .chunk_bytes = 32 << 10});
        ASSERT_FALSE(outcome) << bad.name;
        EXPECT_EQ(outcome.error().message(), "inflate 실패") << bad.name;
        EXPECT_EQ(outcome.error().root_cause(), bad.reason) << bad.name;
    }
}

TEST(ParallelInflate, IntoABufferOfTheRecordedSize) {
    const Bytes data = text(2 << 20, 9);
    const Bytes stream = zlib_deflate(data, 6);
    Bytes out(data.size());
    // The buffer is exactly the data's length, and the call returns the CRC-32 of what it wrote.
    auto crc = codecs::parallel_inflate_into(stream, out, {.chunk_bytes = 64 << 10});
    ASSERT_TRUE(crc) << crc.error().message();
    EXPECT_EQ(*crc, crc_of(data));
    EXPECT_TRUE(out == data);
    // A buffer one byte longer than the data is refused: the stream must fill it exactly.
    Bytes longer(data.size() + 1);
    EXPECT_FALSE(codecs::parallel_inflate_into(stream, longer, {.chunk_bytes = 64 << 10}));
}

}  // namespace
}  // namespace korvan::test
