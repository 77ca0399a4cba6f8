#include <zstd.h>

#include "lib/codecs/decoder.hpp"

namespace korvan::codecs {
namespace {

class ZstdDecoder final : public Decoder {
public:
    ZstdDecoder() : stream_(ZSTD_createDStream()) {}
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;
    ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }

    bool ready() const { return stream_ != nullptr; }

    // A frame ends when the decoder returns 0; the stream ends with the last
    // frame, when no input is left after it.
    Result<DecodeStep> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        const std::size_t rc = ZSTD_decompressStream(stream_, &output, &input);
        if (ZSTD_isError(rc)) return fail(ZSTD_getErrorName(rc));
        return DecodeStep{input.pos, output.pos, rc == 0 && input.pos == in.size()};
    }

private:
    ZSTD_DStream* stream_;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_zstd_decoder() {
    auto decoder = std::make_unique<ZstdDecoder>();
    if (!decoder->ready()) return fail("zstd 디코더 생성 실패");
    return decoder;
}

}  // namespace korvan::codecs
