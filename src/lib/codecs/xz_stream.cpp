#include "lib/codecs/xz_stream.hpp"

#include <lzma.h>

#include <cstdint>
#include <string>

#include "lib/codecs/stream_decoder.hpp"

namespace korvan {
namespace {

class XzDecoder final : public codecs::Decoder {
public:
    XzDecoder() = default;
    XzDecoder(const XzDecoder&) = delete;
    XzDecoder& operator=(const XzDecoder&) = delete;
    ~XzDecoder() override { lzma_end(&lz_); }

    // No memory limit. Concatenated: every stream and the stream padding
    // between and after them, as xz itself reads a file.
    bool init() { return lzma_stream_decoder(&lz_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK; }

    // `decode_into` passes no input only once the source has ended: then the
    // decoder is told to finish, which is when it ends the last stream (or
    // finds it cut short).
    Result<codecs::DecodeStep> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        lz_.next_in = in.data();
        lz_.avail_in = in.size();
        lz_.next_out = out.data();
        lz_.avail_out = out.size();
        const lzma_ret rc = lzma_code(&lz_, in.empty() ? LZMA_FINISH : LZMA_RUN);
        // BUF_ERROR: no progress was possible with this input.
        if (rc != LZMA_OK && rc != LZMA_BUF_ERROR && rc != LZMA_STREAM_END) {
            return fail("xz data error (" + std::to_string(static_cast<int>(rc)) + ")");
        }
        return codecs::DecodeStep{in.size() - lz_.avail_in, out.size() - lz_.avail_out, rc == LZMA_STREAM_END};
    }

private:
    lzma_stream lz_ = LZMA_STREAM_INIT;
};

}  // namespace

Result<ByteStreamPtr> open_xz_stream(ByteStreamPtr source) {
    auto decoder = std::make_unique<XzDecoder>();
    if (!decoder->init()) return fail("xz 디코더 생성 실패");
    return make_decoding_stream(std::move(source), std::move(decoder),
                                DecodeState{.truncated = "xz stream ends early"});
}

}  // namespace korvan
