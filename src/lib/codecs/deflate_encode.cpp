/*
 * Provides the stored and zlib deflate streaming encoders and a one-shot libdeflate compressor.
 * StoreEncoder forwards input to the callback untouched. DeflateEncoder runs zlib in raw mode
 * through a 64 KiB scratch buffer, passing each piece it fills to the callback. deflate_whole
 * compresses a whole buffer in one call with a libdeflate compressor cached per thread and per
 * level.
 */
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>

#include "lib/codecs/encoder.hpp"

namespace korvan::codecs {
namespace {

constexpr std::size_t kScratch = 64 * 1024;

class StoreEncoder final : public Encoder {
public:
    // Empty input is not forwarded, so the callback never receives a zero-length piece.
    Result<void> write(ByteSpan in, const EncodedOutput& out) override { return in.empty() ? Result<void>{} : out(in); }
    Result<void> finish(const EncodedOutput&) override { return {}; }
};

class DeflateEncoder final : public Encoder {
public:
    ~DeflateEncoder() override { deflateEnd(&stream_); }

    Result<void> init(int level) {
        // Negative window bits select raw deflate with no zlib header or trailer; 8 is zlib's
        // default memory level.
        if (deflateInit2(&stream_, std::clamp(level, 0, 9), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            return fail("deflate 초기화 실패");
        }
        return {};
    }
    Result<void> write(ByteSpan in, const EncodedOutput& out) override { return run(in, Z_NO_FLUSH, out); }
    Result<void> finish(const EncodedOutput& out) override { return run({}, Z_FINISH, out); }

private:
    Result<void> run(ByteSpan in, int flush, const EncodedOutput& out) {
        stream_.next_in = const_cast<Bytef*>(in.data());
        stream_.avail_in = static_cast<uInt>(in.size());
        for (;;) {
            stream_.next_out = scratch_.data();
            stream_.avail_out = static_cast<uInt>(scratch_.size());
            const int rc = ::deflate(&stream_, flush);
            // Only Z_STREAM_ERROR fails; other codes are left to the end test below.
            if (rc == Z_STREAM_ERROR) return fail("deflate 압축 실패");
            const std::size_t produced = scratch_.size() - stream_.avail_out;
            if (produced > 0) {
                if (auto r = out({scratch_.data(), produced}); !r) return r;
            }
            // With Z_NO_FLUSH a pass ends once input is used up and zlib left room in the buffer,
            // meaning it had nothing more pending. A completely full buffer may hide more output,
            // so the loop goes round. Z_FINISH loops until Z_STREAM_END.
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (stream_.avail_in == 0 && stream_.avail_out != 0)) {
                return {};
            }
        }
    }

    z_stream stream_{};
    std::array<std::uint8_t, kScratch> scratch_{};
};

}  // namespace

std::unique_ptr<Encoder> make_store_encoder() { return std::make_unique<StoreEncoder>(); }

Result<std::unique_ptr<Encoder>> make_deflate_encoder(int level) {
    auto encoder = std::make_unique<DeflateEncoder>();
    if (auto r = encoder->init(level); !r) return fail(std::move(r.error()));
    return encoder;
}

Result<std::vector<std::uint8_t>> deflate_whole(ByteSpan data, int level) {
    // A compressor holds up to a few MiB of tables: each thread keeps one per
    // level instead of allocating it, and faulting it in, for every file.
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    // Thirteen slots, one per level 0 to 12; each is allocated on first use in a thread and freed
    // when that thread exits.
    thread_local std::array<std::unique_ptr<libdeflate_compressor, Free>, 13> compressors;
    auto& compressor = compressors[static_cast<std::size_t>(std::clamp(level, 0, 12))];
    if (!compressor) compressor.reset(libdeflate_alloc_compressor(std::clamp(level, 0, 12)));
    if (!compressor) return fail("deflate 초기화 실패");
    // Output is sized to libdeflate's bound so compression fits in one call; it is then shrunk to
    // the real length.
    std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
    const std::size_t n =
        libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
    // libdeflate returns 0 when the output does not fit.
    if (n == 0) return fail("deflate 압축 실패");
    out.resize(n);
    return out;
}

}  // namespace korvan::codecs
