/*
 * Wraps libbz2's decompressor as a Decoder. init sets the library stream up once, and each step
 * points the library at the caller's input and output spans, then reports how much of each moved.
 * The destructor releases the library state only if init succeeded. make_bzip2_decoder hands out
 * the decoder only after a successful init.
 */
#include <bzlib.h>

#include <algorithm>
#include <string>

#include "lib/codecs/decoder.hpp"

namespace korvan::codecs {
namespace {

class Bzip2Decoder final : public Decoder {
public:
    Bzip2Decoder() = default;
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;
    // ready_ ensures End is called only on a stream that Init accepted.
    ~Bzip2Decoder() override {
        if (ready_) BZ2_bzDecompressEnd(&stream_);
    }

    bool init() {
        // The two zeros select quiet verbosity and the normal, not small-memory, algorithm.
        ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
        return ready_;
    }

    Result<DecodeStep> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        // Both lengths are capped at 2^30 to fit the library's unsigned counters; a larger span is
        // handled over several steps.
        stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in.size(), 1u << 30));
        stream_.next_out = reinterpret_cast<char*>(out.data());
        stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.size(), 1u << 30));
        const unsigned in_before = stream_.avail_in;
        const unsigned out_before = stream_.avail_out;
        const int rc = BZ2_bzDecompress(&stream_);
        // Consumed and produced are the drops in the two counters. For example, 100 bytes in and
        // 4096 of room, leaving 0 and 1000, gives consumed 100 and produced 3096.
        DecodeStep done{in_before - stream_.avail_in, out_before - stream_.avail_out, rc == BZ_STREAM_END};
        if (rc == BZ_OK || rc == BZ_STREAM_END) return done;
        return fail(Error("bzip2 error " + std::to_string(rc)).wrap("bzip2 해제 실패"));
    }

private:
    bz_stream stream_{};
    bool ready_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_bzip2_decoder() {
    auto decoder = std::make_unique<Bzip2Decoder>();
    if (!decoder->init()) return fail("bzip2 해제 실패");
    return decoder;
}

}  // namespace korvan::codecs
