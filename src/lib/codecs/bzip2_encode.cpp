/*
 * Wraps libbz2's compressor as an Encoder that passes each scratch buffer's worth of output to the
 * caller's callback. write feeds input with BZ_RUN and finish drains everything with BZ_FINISH.
 * Both loop in run until the library has taken all input or reports the stream's end. The factory
 * returns the encoder only after init succeeds, and the destructor ends the library stream only in
 * that case.
 */
#include <bzlib.h>

#include <algorithm>
#include <array>
#include <string>

#include "lib/codecs/encoder.hpp"

namespace korvan::codecs {
namespace {

// Output is gathered here up to 64 KiB at a time before each callback.
constexpr std::size_t kBzip2Scratch = 64 * 1024;

class Bzip2Encoder final : public Encoder {
public:
    ~Bzip2Encoder() override {
        if (live_) BZ2_bzCompressEnd(&stream_);
    }

    Result<void> init(int level) {
        // The level is bzip2's block size, in steps of 100k; the zeros select quiet verbosity and
        // the default work factor.
        const int rc = BZ2_bzCompressInit(&stream_, std::clamp(level, 1, 9), 0, 0);
        if (rc != BZ_OK) return fail("bzip2 압축 실패: " + std::to_string(rc));
        live_ = true;
        return {};
    }
    // bzip2 calls a run without input a parameter error.
    Result<void> write(ByteSpan in, const EncodedOutput& out) override {
        return in.empty() ? Result<void>{} : run(in, BZ_RUN, out);
    }
    Result<void> finish(const EncodedOutput& out) override { return run({}, BZ_FINISH, out); }

private:
    Result<void> run(ByteSpan in, int action, const EncodedOutput& out) {
        stream_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data()));
        stream_.avail_in = static_cast<unsigned>(in.size());
        for (;;) {
            stream_.next_out = reinterpret_cast<char*>(scratch_.data());
            stream_.avail_out = static_cast<unsigned>(scratch_.size());
            const int rc = BZ2_bzCompress(&stream_, action);
            // Only the three progress codes continue; any other code, such as a sequence error,
            // fails.
            if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK && rc != BZ_STREAM_END) {
                return fail("bzip2 압축 실패: " + std::to_string(rc));
            }
            const std::size_t produced = scratch_.size() - stream_.avail_out;
            if (produced > 0) {
                // A callback failure stops compression and is returned unchanged.
                if (auto r = out({scratch_.data(), produced}); !r) return r;
            }
            // A BZ_RUN pass ends once all input is taken; output still buffered inside the library
            // comes out in later runs or at finish. A BZ_FINISH pass loops until the stream end,
            // emptying the scratch buffer each time.
            if (action == BZ_FINISH ? rc == BZ_STREAM_END : stream_.avail_in == 0) return {};
        }
    }

    bz_stream stream_{};
    bool live_ = false;
    std::array<std::uint8_t, kBzip2Scratch> scratch_{};
};

}  // namespace

Result<std::unique_ptr<Encoder>> make_bzip2_encoder(int level) {
    auto encoder = std::make_unique<Bzip2Encoder>();
    if (auto r = encoder->init(level); !r) return fail(std::move(r.error()));
    return encoder;
}

}  // namespace korvan::codecs
