#include "lib/codecs/xz_stream.hpp"

#include <lzma.h>

#include <cstdint>
#include <string>

#include "lib/codecs/stream_decoder.hpp"

namespace korvan {
namespace {

class XzStream final : public ByteStream {
public:
    explicit XzStream(ByteStreamPtr source) : input_(std::move(source)) {}
    ~XzStream() override { lzma_end(&lz_); }

    Result<void> init() {
        if (lzma_stream_decoder(&lz_, UINT64_MAX, 0) != LZMA_OK) return fail("xz 디코더 생성 실패");
        return {};
    }

    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        return decode_into(input_, out, finished_, "xz stream ends early",
                           [&](const std::uint8_t* in, std::size_t in_size, std::span<std::uint8_t> dst,
                               bool at_end) -> Result<DecodeStep> {
                               lz_.next_in = in;
                               lz_.avail_in = in_size;
                               lz_.next_out = dst.data();
                               lz_.avail_out = dst.size();
                               const lzma_ret rc = lzma_code(&lz_, at_end ? LZMA_FINISH : LZMA_RUN);
                               // BUF_ERROR: no progress was possible; the loop decides.
                               if (rc != LZMA_OK && rc != LZMA_BUF_ERROR && rc != LZMA_STREAM_END) {
                                   return fail("xz data error (" + std::to_string(static_cast<int>(rc)) + ")");
                               }
                               return DecodeStep{in_size - lz_.avail_in, dst.size() - lz_.avail_out,
                                                 rc == LZMA_STREAM_END};
                           });
    }

private:
    DecoderInput input_;
    lzma_stream lz_ = LZMA_STREAM_INIT;
    bool finished_ = false;
};

}  // namespace

Result<ByteStreamPtr> open_xz_stream(ByteStreamPtr source) {
    auto stream = std::make_unique<XzStream>(std::move(source));
    if (auto r = stream->init(); !r) return fail(std::move(r.error()));
    return stream;
}

}  // namespace korvan
