/*
 * Compresses into zstd through libzstd's streaming API, passing each filled part of a fixed 32 KiB
 * scratch buffer to the caller's EncodedOutput. init must run before write or finish, and sets up
 * the context, level, pledged size and workers. write feeds input with continue, and finish feeds
 * no input with end to flush and close the frame. make_zstd_encoder builds and initializes an
 * encoder, returning init's error if that fails.
 */
#include <zstd.h>

#include <algorithm>
#include <array>
#include <string>

#include "lib/codecs/encoder.hpp"

namespace korvan::codecs {
namespace {

constexpr std::size_t kZstdScratch = 32 * 1024;

class ZstdEncoder final : public Encoder {
public:
    ~ZstdEncoder() override { ZSTD_freeCCtx(ctx_); }

    Result<void> init(int level, int workers, std::optional<std::uint64_t> input_size) {
        ctx_ = ZSTD_createCCtx();
        if (ctx_ == nullptr) return fail("zstd 초기화 실패");
        // Out-of-range levels are clamped to the library's limits: a request of 100 becomes
        // ZSTD_maxCLevel().
        level = std::clamp(level, ZSTD_minCLevel(), ZSTD_maxCLevel());
        if (auto r = check(ZSTD_CCtx_setParameter(ctx_, ZSTD_c_compressionLevel, level)); !r) return r;
        if (input_size) {
            if (auto r = check(ZSTD_CCtx_setPledgedSrcSize(ctx_, *input_size)); !r) return r;
        }
        // The worker count is set only when positive.
        if (workers > 0) return check(ZSTD_CCtx_setParameter(ctx_, ZSTD_c_nbWorkers, workers));
        return {};
    }
    Result<void> write(ByteSpan in, const EncodedOutput& out) override { return run(in, ZSTD_e_continue, out); }
    Result<void> finish(const EncodedOutput& out) override { return run({}, ZSTD_e_end, out); }

private:
    static Result<void> check(std::size_t code) {
        if (ZSTD_isError(code)) return fail(std::string(ZSTD_getErrorName(code)));
        return {};
    }

    Result<void> run(ByteSpan data, ZSTD_EndDirective mode, const EncodedOutput& out) {
        ZSTD_inBuffer in{data.data(), data.size(), 0};
        for (;;) {
            // Output restarts at the scratch buffer's start each round, since the previous
            // contents were already passed to `out`.
            ZSTD_outBuffer o{scratch_.data(), scratch_.size(), 0};
            const std::size_t remaining = ZSTD_compressStream2(ctx_, &o, &in, mode);
            if (auto r = check(remaining); !r) return r;
            if (o.pos > 0) {
                if (auto r = out({scratch_.data(), o.pos}); !r) return r;
            }
            // With continue, the call is done once all input is consumed, and the library may
            // still hold data. With end, it is done only when ZSTD_compressStream2 reports 0 bytes
            // left to flush.
            const bool done = mode == ZSTD_e_end ? remaining == 0 : in.pos == in.size;
            if (done) return {};
        }
    }

    ZSTD_CCtx* ctx_ = nullptr;
    std::array<std::uint8_t, kZstdScratch> scratch_{};
};

}  // namespace

Result<std::unique_ptr<Encoder>> make_zstd_encoder(int level, int workers, std::optional<std::uint64_t> input_size) {
    auto encoder = std::make_unique<ZstdEncoder>();
    if (auto r = encoder->init(level, workers, input_size); !r) return fail(std::move(r.error()));
    return encoder;
}

}  // namespace korvan::codecs
