#include "lib/codecs/bzip2_stream.hpp"

#include <bzlib.h>

#include <algorithm>
#include <limits>
#include <string>

#include "lib/codecs/stream_decoder.hpp"

namespace korvan {
namespace {

class Bzip2Stream final : public ByteStream {
public:
    explicit Bzip2Stream(ByteStreamPtr source) : input_(std::move(source)) {}
    ~Bzip2Stream() override {
        if (ready_) BZ2_bzDecompressEnd(&bz_);
    }

    Result<void> init() {
        // Verbosity 0, normal (not small-memory) algorithm.
        if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) return fail("bzip2 디코더 생성 실패");
        ready_ = true;
        return {};
    }

    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        return decode_into(input_, out, finished_, "bzip2 stream ends early",
                           [&](const std::uint8_t* in, std::size_t in_size, std::span<std::uint8_t> dst,
                               bool) -> Result<DecodeStep> {
                               constexpr std::size_t kMax = std::numeric_limits<unsigned>::max();
                               bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
                               bz_.avail_in = static_cast<unsigned>(std::min(in_size, kMax));
                               bz_.next_out = reinterpret_cast<char*>(dst.data());
                               bz_.avail_out = static_cast<unsigned>(std::min(dst.size(), kMax));
                               const std::size_t in_given = bz_.avail_in, out_given = bz_.avail_out;
                               const int rc = BZ2_bzDecompress(&bz_);
                               if (rc != BZ_OK && rc != BZ_STREAM_END) {
                                   return fail("bzip2 data error (" + std::to_string(rc) + ")");
                               }
                               return DecodeStep{in_given - bz_.avail_in, out_given - bz_.avail_out,
                                                 rc == BZ_STREAM_END};
                           });
    }

private:
    DecoderInput input_;
    bz_stream bz_{};
    bool ready_ = false;
    bool finished_ = false;
};

}  // namespace

Result<ByteStreamPtr> open_bzip2_stream(ByteStreamPtr source) {
    auto stream = std::make_unique<Bzip2Stream>(std::move(source));
    if (auto r = stream->init(); !r) return fail(std::move(r.error()));
    return stream;
}

}  // namespace korvan
