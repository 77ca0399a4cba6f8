#include "lib/codecs/zstd_stream.hpp"

#include <zstd.h>

#include "lib/codecs/stream_decoder.hpp"

namespace korvan {
namespace {

class ZstdStream final : public ByteStream {
public:
    ZstdStream(ByteStreamPtr source, ZSTD_DStream* dstream) : input_(std::move(source)), ds_(dstream) {}
    ~ZstdStream() override { ZSTD_freeDStream(ds_); }
    ZstdStream(const ZstdStream&) = delete;
    ZstdStream& operator=(const ZstdStream&) = delete;

    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        return decode_into(input_, out, finished_, "zstd frame is incomplete",
                           [&](const std::uint8_t* in, std::size_t in_size, std::span<std::uint8_t> dst,
                               bool at_end) -> Result<DecodeStep> {
                               ZSTD_inBuffer inb{in, in_size, 0};
                               ZSTD_outBuffer outb{dst.data(), dst.size(), 0};
                               const std::size_t hint = ZSTD_decompressStream(ds_, &outb, &inb);
                               if (ZSTD_isError(hint)) return fail(ZSTD_getErrorName(hint));
                               const bool progress = inb.pos > 0 || outb.pos > 0;
                               // 0: a frame is complete and flushed; the stream may end
                               // only there (the library merely hints when cut short).
                               if (progress) mid_frame_ = hint != 0;
                               return DecodeStep{inb.pos, outb.pos, at_end && !progress && !mid_frame_};
                           });
    }

private:
    DecoderInput input_;
    ZSTD_DStream* ds_;
    bool mid_frame_ = false;
    bool finished_ = false;
};

}  // namespace

Result<ByteStreamPtr> open_zstd_stream(ByteStreamPtr source) {
    ZSTD_DStream* ds = ZSTD_createDStream();
    if (ds == nullptr || ZSTD_isError(ZSTD_initDStream(ds))) {
        ZSTD_freeDStream(ds);
        return fail("zstd 디코더 생성 실패");
    }
    return std::make_unique<ZstdStream>(std::move(source), ds);
}

}  // namespace korvan
