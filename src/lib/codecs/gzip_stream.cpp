/*
 * Reads gzip files member by member. Each member's header is parsed byte by byte here, its deflate
 * body is inflated raw through decode_into, and its trailer's CRC-32 and length are checked
 * against the output produced. read starts a member when none is open, decodes into the caller's
 * buffer while keeping a running CRC and length, and at the member's end checks the trailer. It
 * then asks after_member whether another member follows. Once the stream has ended, every read
 * returns 0.
 */
#include "lib/codecs/gzip_stream.hpp"

#include <libdeflate.h>

#include <vector>

namespace korvan {
namespace {

// Header flag bits (RFC 1952).
constexpr std::uint8_t kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10, kReserved = 0xE0;

// The two bytes that open every gzip member; they are also what after_member looks for after a
// trailer.
constexpr std::uint8_t kGzipMagic[] = {0x1F, 0x8B};

// The gzip wrapper is read here and the deflate data inflated raw, so the
// CRC-32 runs on libdeflate (several times zlib's speed). Every member is
// read in turn, each with its own header and trailer.
class GzipStream final : public ByteStream {
public:
    explicit GzipStream(ByteStreamPtr source) : input_(std::move(source)) {}

    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        // Loops because a pass can produce nothing, for example when a member ends or a new header
        // is read, so it continues until bytes come out or the stream ends. An empty `out` returns
        // 0 at once.
        while (!ended_ && !out.empty()) {
            if (!inflater_) {
                if (auto begun = begin_member(); !begun) return fail(std::move(begun.error()));
            }
            auto produced = decode_into(input_, *inflater_, state_, out);
            if (!produced) return produced;
            // The CRC and length cover only the bytes produced; both restart at zero for each
            // member.
            crc_ = static_cast<std::uint32_t>(libdeflate_crc32(crc_, out.data(), *produced));
            length_ += *produced;
            // The member is closed before its last bytes are returned, so a trailer mismatch fails
            // this read rather than a later one.
            if (state_.finished) {
                if (auto ended = end_member(); !ended) return fail(std::move(ended.error()));
            }
            // A pass that produced nothing after a member ended loops on to begin the next member.
            if (*produced > 0) return produced;
        }
        return std::size_t{0};
    }

private:
    Result<std::uint8_t> next_byte() {
        if (auto r = input_.refill(); !r) return fail(std::move(r.error()));
        // Any byte missing from a header or trailer means the stream was cut short.
        if (input_.available() == 0) return fail("gzip stream ends early");
        return input_.buffer[input_.pos++];
    }

    Result<std::uint32_t> little_endian(int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            auto b = next_byte();
            if (!b) return fail(std::move(b.error()));
            // Byte i fills bits 8i to 8i+7.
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
        // Checks the magic and method 8 (deflate), the only method gzip defines.
        if (header[0] != 0x1F || header[1] != 0x8B || header[2] != 8) return fail("not a gzip stream");
        const std::uint8_t flags = header[3];
        if (flags & kReserved) return fail("unknown gzip header flags set");
        if (flags & kExtra) {
            if (auto r = take(2); !r) return r;
            // The extra field's length is the two bytes just read, low byte first: 0x05 0x01 means
            // 261 bytes are skipped.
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
            // The header CRC is the low 16 bits of a CRC-32 over every header byte read so far,
            // which is why `header` keeps them all.
            if (*stored != (libdeflate_crc32(0, header.data(), header.size()) & 0xFFFF)) {
                return fail("gzip header CRC mismatch");
            }
        }
        return {};
    }

    Result<void> begin_member() {
        if (auto header = read_header(); !header) return header;
        auto inflater = codecs::make_inflate_decoder();
        if (!inflater) return fail(std::move(inflater.error()));
        inflater_ = std::move(*inflater);
        // Per-member state is reset so the previous member's finished flag, CRC and length do not
        // carry over.
        state_.finished = false;
        crc_ = 0;
        length_ = 0;
        return {};
    }

    // Checks the trailer, then looks for another member.
    Result<void> end_member() {
        // Raw inflate stops at the end of the deflate data; the trailer follows.
        auto crc = little_endian(4);
        if (!crc) return fail(std::move(crc.error()));
        auto length = little_endian(4);
        if (!length) return fail(std::move(length.error()));
        if (*crc != crc_) return fail("gzip CRC-32 mismatch");
        // The trailer keeps the length modulo 2^32, so the count is truncated before comparing: 4
        // GiB plus 10 bytes compares as 10.
        if (*length != static_cast<std::uint32_t>(length_)) return fail("gzip length mismatch");
        // With no inflater the stream is between members, so the next pass of read calls
        // begin_member.
        inflater_.reset();
        auto next = after_member(input_, kGzipNextMember);
        if (!next) return fail(std::move(next.error()));
        // Any answer other than End leaves the stream open, so the next pass begins another
        // member.
        ended_ = *next == AfterMember::End;
        return {};
    }

    DecoderInput input_;
    std::unique_ptr<codecs::Decoder> inflater_;  // null between members
    DecodeState state_{.truncated = "gzip stream ends early"};
    std::uint32_t crc_ = 0;     // of the current member's output
    std::uint64_t length_ = 0;  // of the current member's output
    bool ended_ = false;
};

}  // namespace

// Describes what may follow a member: the magic that starts another one, and the error for any
// other trailing data.
const NextMember kGzipNextMember{kGzipMagic, "unexpected data after a gzip member"};

// No header is read here; the first read parses it, so a bad header fails on read, not on open.
Result<ByteStreamPtr> open_gzip_stream(ByteStreamPtr source) {
    return std::make_unique<GzipStream>(std::move(source));
}

}  // namespace korvan
