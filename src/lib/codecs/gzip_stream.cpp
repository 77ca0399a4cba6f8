#include "lib/codecs/gzip_stream.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "lib/codecs/stream_decoder.hpp"

namespace korvan {
namespace {

class GzipStream final : public ByteStream {
public:
    explicit GzipStream(ByteStreamPtr source) : input_(std::move(source)) {}
    ~GzipStream() override { inflateEnd(&z_); }

    Result<void> init() {
        // 16 + window bits: gzip wrapper only, no zlib or raw data.
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) return fail("gzip 디코더 생성 실패");
        return {};
    }

    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        return decode_into(input_, out, finished_, "gzip stream ends early",
                           [&](const std::uint8_t* in, std::size_t in_size, std::span<std::uint8_t> dst,
                               bool) -> Result<DecodeStep> {
                               constexpr std::size_t kMax = std::numeric_limits<uInt>::max();
                               z_.next_in = const_cast<Bytef*>(in);
                               z_.avail_in = static_cast<uInt>(std::min(in_size, kMax));
                               z_.next_out = dst.data();
                               z_.avail_out = static_cast<uInt>(std::min(dst.size(), kMax));
                               const std::size_t in_given = z_.avail_in, out_given = z_.avail_out;
                               const int rc = inflate(&z_, Z_NO_FLUSH);
                               if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END) {
                                   return fail(z_.msg != nullptr ? z_.msg : "gzip data error");
                               }
                               return DecodeStep{in_given - z_.avail_in, out_given - z_.avail_out,
                                                 rc == Z_STREAM_END};
                           });
    }

private:
    DecoderInput input_;
    z_stream z_{};
    bool finished_ = false;
};

}  // namespace

Result<ByteStreamPtr> open_gzip_stream(ByteStreamPtr source) {
    auto stream = std::make_unique<GzipStream>(std::move(source));
    if (auto r = stream->init(); !r) return fail(std::move(r.error()));
    return stream;
}

}  // namespace korvan
