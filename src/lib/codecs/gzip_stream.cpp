#include "lib/codecs/gzip_stream.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "lib/codecs/stream_decoder.hpp"

namespace korvan {
namespace {

// Header flag bits (RFC 1952).
constexpr std::uint8_t kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10, kReserved = 0xE0;

// The gzip wrapper is read here and the deflate data inflated raw, so the
// CRC-32 runs on libdeflate (several times zlib's speed).
class GzipStream final : public ByteStream {
public:
    explicit GzipStream(ByteStreamPtr source) : input_(std::move(source)) {}
    ~GzipStream() override { inflateEnd(&z_); }

    Result<void> init() {
        if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return fail("gzip 디코더 생성 실패");
        return {};
    }

    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        if (!header_read_) {
            if (auto header = read_header(); !header) return fail(std::move(header.error()));
            header_read_ = true;
        }
        auto produced = decode_into(input_, out, finished_, "gzip stream ends early",
                                    [&](const std::uint8_t* in, std::size_t in_size, std::span<std::uint8_t> dst,
                                        bool) { return inflate_step(in, in_size, dst); });
        if (produced && finished_ && !trailer_read_) {
            if (auto trailer = check_trailer(); !trailer) return fail(std::move(trailer.error()));
            trailer_read_ = true;
        }
        return produced;
    }

private:
    Result<DecodeStep> inflate_step(const std::uint8_t* in, std::size_t in_size, std::span<std::uint8_t> dst) {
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
        const std::size_t made = out_given - z_.avail_out;
        crc_ = static_cast<std::uint32_t>(libdeflate_crc32(crc_, dst.data(), made));
        length_ += made;
        return DecodeStep{in_given - z_.avail_in, made, rc == Z_STREAM_END};
    }

    Result<std::uint8_t> next_byte() {
        if (auto r = input_.refill(); !r) return fail(std::move(r.error()));
        if (input_.available() == 0) return fail("gzip stream ends early");
        return input_.buffer[input_.pos++];
    }

    Result<std::uint32_t> little_endian(int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            auto b = next_byte();
            if (!b) return fail(std::move(b.error()));
            value |= std::uint32_t{*b} << (8 * i);
        }
        return value;
    }

    Result<void> read_header() {
        std::vector<std::uint8_t> header;  // kept for the optional header CRC
        const auto take = [&](std::size_t n) -> Result<void> {
            for (std::size_t i = 0; i < n; ++i) {
                auto b = next_byte();
                if (!b) return fail(std::move(b.error()));
                header.push_back(*b);
            }
            return {};
        };
        const auto take_zero_terminated = [&]() -> Result<void> {
            do {
                if (auto r = take(1); !r) return r;
            } while (header.back() != 0);
            return {};
        };
        if (auto r = take(10); !r) return r;
        if (header[0] != 0x1F || header[1] != 0x8B || header[2] != 8) return fail("not a gzip stream");
        const std::uint8_t flags = header[3];
        if (flags & kReserved) return fail("unknown gzip header flags set");
        if (flags & kExtra) {
            if (auto r = take(2); !r) return r;
            if (auto r = take(header[10] | (std::size_t{header[11]} << 8)); !r) return r;
        }
        if (flags & kName) {
            if (auto r = take_zero_terminated(); !r) return r;
        }
        if (flags & kComment) {
            if (auto r = take_zero_terminated(); !r) return r;
        }
        if (flags & kHeaderCrc) {
            auto stored = little_endian(2);
            if (!stored) return fail(std::move(stored.error()));
            if (*stored != (libdeflate_crc32(0, header.data(), header.size()) & 0xFFFF)) {
                return fail("gzip header CRC mismatch");
            }
        }
        return {};
    }

    Result<void> check_trailer() {
        // Raw inflate stops at the end of the deflate data; the trailer follows.
        auto crc = little_endian(4);
        if (!crc) return fail(std::move(crc.error()));
        auto length = little_endian(4);
        if (!length) return fail(std::move(length.error()));
        if (*crc != crc_) return fail("gzip CRC-32 mismatch");
        if (*length != static_cast<std::uint32_t>(length_)) return fail("gzip length mismatch");
        return {};
    }

    DecoderInput input_;
    z_stream z_{};
    std::uint32_t crc_ = 0;
    std::uint64_t length_ = 0;
    bool header_read_ = false;
    bool finished_ = false;
    bool trailer_read_ = false;
};

}  // namespace

Result<ByteStreamPtr> open_gzip_stream(ByteStreamPtr source) {
    auto stream = std::make_unique<GzipStream>(std::move(source));
    if (auto r = stream->init(); !r) return fail(std::move(r.error()));
    return stream;
}

}  // namespace korvan
