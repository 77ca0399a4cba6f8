/*
 * Checks that each compression codec's decoder and the tar walker give the same bytes however
 * their source splits its reads. AwkwardSource feeds packed bytes in shifting chunk sizes, and
 * drain pulls them out in other sizes, so chunk boundaries fall everywhere. The parameterised
 * Decoder suite packs data with the real command-line tool and decodes it through the library. The
 * suite covers round trips, cut and damaged streams, concatenated streams, and what may follow the
 * last stream. The tar tests then walk a built archive entry by entry and check how the tar reader
 * is opened.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "engine/tar_fixture.hpp"
#include "lib/codecs/bzip2_stream.hpp"
#include "lib/codecs/gzip_stream.hpp"
#include "lib/codecs/xz_stream.hpp"
#include "lib/codecs/zstd_stream.hpp"
#include "lib/tar/tar_stream.hpp"
#include "lib/tar/tar_walk.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using test::TempDir;
using test::run;

// Serves its bytes 1 to 31 at a time, whatever was asked for.
class AwkwardSource final : public ByteStream {
public:
    explicit AwkwardSource(std::string bytes) : bytes_(std::move(bytes)) {}
    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        // The chunk cap cycles as 1 + 7k mod 31: steps 0 to 5 give 1, 8, 15, 22, 29, 6. Once pos_
        // reaches the end the remaining count is 0, so read returns 0, which drain takes as end of
        // stream.
        const std::size_t n = std::min({out.size(), bytes_.size() - pos_, 1 + (step_++ * 7) % 31});
        std::memcpy(out.data(), bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string bytes_;
    std::size_t pos_ = 0;
    std::size_t step_ = 0;
};

// Reads the whole stream in small, varying pieces.
Result<std::string> drain(ByteStream& stream) {
    std::string out;
    // Requests grow from 1 to 97 bytes and wrap, so they never line up with AwkwardSource's
    // chunks.
    std::uint8_t buffer[97];
    for (std::size_t i = 0;; ++i) {
        auto n = stream.read(std::span(buffer, 1 + i % 97));
        if (!n) return fail(std::move(n.error()));
        // A zero-byte read is the only end signal; an error from any read is returned in place of
        // the partial text.
        if (*n == 0) return out;
        out.append(reinterpret_cast<const char*>(buffer), *n);
    }
}

// Builds deterministic data that is partly compressible. Every third byte comes from the high bits
// of an unsigned generator that wraps around. The other bytes cycle through 'a' to 'g', so i = 1
// gives 'b'.
std::string sample(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245 + 12345;
        s[i] = static_cast<char>(i % 3 == 0 ? (seed >> 16) : 'a' + i % 7);
    }
    return s;
}

struct Codec {
    const char* tool;
    const char* suffix;
    // Wraps a packed source in the codec's decoding stream; the tests hand it ownership of an
    // AwkwardSource.
    Result<ByteStreamPtr> (*open)(ByteStreamPtr);
};

// Compresses `data` with the codec's command-line tool.
std::string compress(const Codec& codec, const std::string& data, const TempDir& dir, const char* name) {
    test::write_file(dir / name, data);
    // -k keeps the input and -f overwrites an earlier output, so one TempDir can be reused across
    // calls. EXPECT is used because this helper returns a value, which rules out ASSERT.
    EXPECT_EQ(run({codec.tool, "-k", "-f", (dir / name).native()}).status, 0);
    // The tool writes its output next to the input, named with the codec's suffix appended.
    return test::read_file(dir / (std::string(name) + codec.suffix));
}

Result<std::string> decode(const Codec& codec, std::string packed) {
    auto stream = codec.open(std::make_unique<AwkwardSource>(std::move(packed)));
    if (!stream) return fail(std::move(stream.error()));
    return drain(**stream);
}

class Decoder : public ::testing::TestWithParam<Codec> {
protected:
    void SetUp() override {
        // Skipping keeps a host without one of the tools from failing the whole suite.
        if (!test::have_tool(GetParam().tool)) GTEST_SKIP() << GetParam().tool << " missing";
    }
    TempDir dir;
};

TEST_P(Decoder, RoundTripsThroughTinyReads) {
    const std::string data = sample(300'000, 7);
    auto out = decode(GetParam(), compress(GetParam(), data, dir, "a"));
    ASSERT_TRUE(out) << out.error().describe();
    EXPECT_TRUE(*out == data);
}

TEST_P(Decoder, CutStreamIsAnErrorNotAnEnd) {
    const std::string packed = compress(GetParam(), sample(200'000, 3), dir, "a");
    // Both half a stream and a stream missing only its last byte must give an error, never a
    // shorter result that looks complete.
    for (std::size_t keep : {packed.size() / 2, packed.size() - 1}) {
        auto out = decode(GetParam(), packed.substr(0, keep));
        EXPECT_FALSE(out) << "kept " << keep << " of " << packed.size();
    }
}

TEST_P(Decoder, DamagedCheckValueIsAnError) {
    std::string packed = compress(GetParam(), sample(50'000, 5), dir, "a");
    const std::string_view tool = GetParam().tool;
    // gzip: CRC-32 in the trailer; xz: the CRC-64 before the index; bzip2:
    // the stream CRC before the last byte; zstd: a data byte inside the
    // checksummed frame.
    const std::size_t at = tool == "gzip" ? packed.size() - 8
                           : tool == "bzip2" ? packed.size() - 3
                           : tool == "xz"    ? packed.size() / 2
                                             : packed.size() / 2;
    // XOR with 0x55 flips four bits, so the byte always changes.
    packed[at] ^= 0x55;
    EXPECT_FALSE(decode(GetParam(), packed));
}

// Block compressors and `cat` join streams; each tool reads them all.
TEST_P(Decoder, EveryConcatenatedStreamIsRead) {
    // The 10-byte third input yields a tiny stream, so a short stream ends the concatenation.
    const std::string first = sample(10'000, 1), second = sample(70'000, 2), third = sample(10, 3);
    auto out = decode(GetParam(), compress(GetParam(), first, dir, "a") + compress(GetParam(), second, dir, "b") +
                                      compress(GetParam(), third, dir, "c"));
    ASSERT_TRUE(out) << out.error().describe();
    EXPECT_TRUE(*out == first + second + third);
}

// Zero padding may end a file (gzip and bzip2: any length; xz: whole 4-byte
// units, also between streams; zstd: none); anything else after a stream is
// an error, never a quiet end.
TEST_P(Decoder, WhatMayFollowTheLastStream) {
    const std::string data = sample(10'000, 4);
    const std::string packed = compress(GetParam(), data, dir, "a");
    const std::string_view tool = GetParam().tool;
    // Only gzip and bzip2 accept zero padding whose length is not a multiple of four.
    const bool any_zeros = tool == "gzip" || tool == "bzip2";
    struct Tail {
        const char* what;
        std::string bytes;
        std::optional<std::string> decoded;  // none: an error
    };
    const Tail tails[] = {
        {"nothing", "", data},
        {"512 zero bytes", std::string(512, '\0'), tool != "zstd" ? std::optional(data) : std::nullopt},
        {"3 zero bytes", std::string(3, '\0'), any_zeros ? std::optional(data) : std::nullopt},
        {"zeros, then another stream", std::string(8, '\0') + packed,
         tool == "xz" ? std::optional(data + data) : std::nullopt},
        {"zeros, then other bytes", std::string(8, '\0') + "x", std::nullopt},
        {"other bytes", "garbage", std::nullopt},
        {"a stream cut short", packed.substr(0, packed.size() / 2), std::nullopt},
    };
    for (const auto& tail : tails) {
        auto out = decode(GetParam(), packed + tail.bytes);
        // Success or failure must match the table before any content is compared; a mismatch stops
        // the test and names the tail.
        ASSERT_EQ(out.has_value(), tail.decoded.has_value()) << tail.what;
        if (out) {
            EXPECT_TRUE(*out == *tail.decoded) << tail.what;
        }
    }
}

// Each instance is named after its tool, so a failure reads as, for example,
// Decoder.RoundTripsThroughTinyReads/gzip.
INSTANTIATE_TEST_SUITE_P(Codecs, Decoder,
                         ::testing::Values(Codec{"gzip", ".gz", open_gzip_stream},
                                           Codec{"bzip2", ".bz2", open_bzip2_stream},
                                           Codec{"xz", ".xz", open_xz_stream},
                                           Codec{"zstd", ".zst", open_zstd_stream}),
                         [](const auto& info) { return std::string(info.param.tool); });

TEST(GzipDecoder, BadHeaderIsReportedByTheFirstRead) {
    for (const std::string& header : {std::string("\x1F\x8B\x09\0\0\0\0\0\0\x03", 10),
                                     std::string("\x1F\x8B\x08\x80\0\0\0\0\0\x03", 10),
                                     std::string("\x1F\x8B\x08\x08\0\0\0\0\0\x03name-without-end", 26)}) {
        // Opening only wraps the source, so it succeeds here and the bad header surfaces on the
        // first read inside drain.
        auto stream = open_gzip_stream(std::make_unique<AwkwardSource>(header));
        ASSERT_TRUE(stream);
        EXPECT_FALSE(drain(**stream));
    }
}

TEST(ZstdDecoder, EmptyInputHasNoFrames) {
    // Input with no frames at all decodes to an empty string rather than an error.
    auto out = decode(Codec{"zstd", ".zst", open_zstd_stream}, "");
    ASSERT_TRUE(out) << out.error().describe();
    EXPECT_TRUE(out->empty());
}

TEST(TarWalkStream, TinyReadsGiveTheSameEntries) {
    std::vector<test::TarMember> members;
    for (int i = 0; i < 40; ++i) {
        // Name lengths grow by two per member and data sizes run from 0 up to 39 × 997 bytes, so
        // headers and data blocks land at many offsets.
        members.push_back({.name = std::string(20 + i * 2, 'n') + std::to_string(i), .data = sample(i * 997, i)});
    }
    members.push_back({.name = "dir/", .type = '5'});
    auto walk = tar::TarWalk::open(std::make_unique<AwkwardSource>(test::tar_image(members)));
    ASSERT_TRUE(walk) << walk.error().describe();
    for (const auto& member : members) {
        auto entry = (*walk)->next();
        // The entry must be a success that holds an entry; a success with no entry means the walk
        // ended early.
        ASSERT_TRUE(entry && *entry) << member.name;
        EXPECT_EQ((*entry)->raw_path, member.name);
        EXPECT_EQ((*entry)->size, member.data.size());
        EXPECT_EQ((*entry)->is_dir, member.type == '5');
        std::string data;
        // Each entry's data must be copied before the next call to next; the callback gathers
        // every chunk in order.
        auto copied = (*walk)->copy_data([&](const void* bytes, std::size_t size, la_int64_t) -> Result<void> {
            data.append(static_cast<const char*>(bytes), size);
            return {};
        });
        ASSERT_TRUE(copied);
        EXPECT_TRUE(data == member.data) << member.name;
    }
    auto end = (*walk)->next();
    ASSERT_TRUE(end);
    // After the last member, next succeeds but holds no entry, and only then is finish called.
    EXPECT_FALSE(*end);
    EXPECT_TRUE((*walk)->finish());
}

TEST(TarReader, RefusesFormatsOutsideTheFamily) {
    TempDir dir;
    test::write_file(dir / "a.zip", "PK");
    for (ArchiveFormat format : {ArchiveFormat::Zip, ArchiveFormat::SevenZ, ArchiveFormat::Rar}) {
        // The file's content does not matter; the format argument alone decides the refusal.
        auto stream = tar::open_tar_reader(dir / "a.zip", format);
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error().message(), "TAR 형식이 아닙니다");
    }
}

TEST(TarReader, MissingFileIsTheSystemError) {
    TempDir dir;
    auto stream = tar::open_tar_reader(dir / "none.tar", ArchiveFormat::Tar);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().message(), std::strerror(ENOENT));
    // A chain of one means the system error is returned unwrapped, with no outer message.
    EXPECT_EQ(stream.error().chain().size(), 1u);
}

TEST(TarReader, PlainFileReadsAsIs) {
    TempDir dir;
    const std::string data = sample(100'000, 9);
    // Random bytes, not a real tar image: the Tar format opens the file with no decoding step.
    test::write_file(dir / "a.tar", data);
    auto stream = tar::open_tar_reader(dir / "a.tar", ArchiveFormat::Tar);
    ASSERT_TRUE(stream);
    auto out = drain(**stream);
    ASSERT_TRUE(out);
    EXPECT_TRUE(*out == data);
}

}  // namespace
}  // namespace korvan
