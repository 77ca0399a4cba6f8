/*
 * Adapts zlib's inflate to the Decoder interface for raw deflate data. make_inflate_decoder builds
 * and initializes one, then each step feeds zlib one input span and one output span and reports
 * the bytes taken from each and whether the stream ended.
 */
#include <zlib.h>

#include <string>

#include "lib/codecs/decoder.hpp"

namespace korvan::codecs {
namespace {

class InflateDecoder final : public Decoder {
public:
    InflateDecoder() = default;
    InflateDecoder(const InflateDecoder&) = delete;
    InflateDecoder& operator=(const InflateDecoder&) = delete;
    ~InflateDecoder() override {
        if (ready_) inflateEnd(&stream_);
    }

    bool init() {
        // Negative window bits tell zlib to expect raw deflate with no zlib or gzip wrapper.
        // ready_ records success so the destructor calls inflateEnd only on an initialized stream.
        ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
        return ready_;
    }

    Result<DecodeStep> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        stream_.next_in = const_cast<Bytef*>(in.data());
        // zlib counts in uInt, so each span is capped at 2^30 bytes. The step then reports only
        // the part actually used.
        stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), 1u << 30));
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), 1u << 30));
        const uInt in_before = stream_.avail_in;
        const uInt out_before = stream_.avail_out;
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        DecodeStep done{in_before - stream_.avail_in, out_before - stream_.avail_out, rc == Z_STREAM_END};
        // Z_BUF_ERROR only means no progress was possible with this input and room, so it returns
        // as a possibly empty step instead of an error.
        if (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) return done;
        const std::string reason = stream_.msg != nullptr ? stream_.msg : "zlib error " + std::to_string(rc);
        return fail(Error(reason).wrap("inflate 실패"));
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_inflate_decoder() {
    auto decoder = std::make_unique<InflateDecoder>();
    if (!decoder->init()) return fail("inflate 실패");
    return decoder;
}

}  // namespace korvan::codecs
