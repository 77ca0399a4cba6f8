// Byte streams that decode another stream through a `codecs::Decoder` step:
// the input is refilled from the source, and a cut-short source (an error) is
// told from a proper end.
#pragma once

#include <memory>
#include <vector>

#include "lib/codecs/byte_stream.hpp"
#include "lib/codecs/decoder.hpp"

namespace korvan {

// A buffer refilled from the source.
struct DecoderInput {
    explicit DecoderInput(ByteStreamPtr source) : source(std::move(source)), buffer(kSize) {}

    // Refills when empty; afterwards `available()` is 0 only at the source's end.
    Result<void> refill();
    // Reads until at least `n` bytes are unread (fewer only at the source's end).
    Result<void> fill_to(std::size_t n);
    std::span<const std::uint8_t> bytes() const { return std::span(buffer).subspan(pos, len - pos); }
    std::size_t available() const { return len - pos; }

    static constexpr std::size_t kSize = 64 * 1024;
    ByteStreamPtr source;
    std::vector<std::uint8_t> buffer;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool at_end = false;  // the source has nothing more; unread bytes may remain
};

// Where a decoded stream may end.
enum class StreamEnd {
    DecoderEnd,   // when the decoder reports the end of its one stream
    SourceEnd,    // when the source runs out between frames (zstd: every frame)
};

struct DecodeState {
    StreamEnd end = StreamEnd::DecoderEnd;
    const char* truncated = "compressed stream ends early";  // the error of a cut-short source
    bool at_boundary = true;  // SourceEnd: the last step ended a frame (or none began)
    bool finished = false;
};

// Fills `out` until it is full or the stream ends (0 only at the end).
Result<std::size_t> decode_into(DecoderInput& input, codecs::Decoder& decoder, DecodeState& state,
                                std::span<std::uint8_t> out);

// A stream of `decoder`'s output over `source`.
ByteStreamPtr make_decoding_stream(ByteStreamPtr source, std::unique_ptr<codecs::Decoder> decoder,
                                   DecodeState state);

// Formats whose streams may follow one another in one file (gzip members,
// bzip2 streams), all of which their own tools read.
struct NextMember {
    std::span<const std::uint8_t> magic;  // how a following stream begins
    const char* garbage;                  // the error for any other byte after a stream
};

enum class AfterMember { End, Another };

// Looks past the end of a stream: another one begins, or the source ends,
// perhaps after zero bytes (the padding tape tools add, which gzip and bzip2
// accept too). Any other byte is an error: ending there would silently drop
// what follows.
Result<AfterMember> after_member(DecoderInput& input, const NextMember& next);
// The same over `rest`, all that follows the stream.
Result<AfterMember> after_member(std::span<const std::uint8_t> rest, const NextMember& next);

// The output of every stream of `source` in turn, each decoded by a fresh
// decoder from `make`.
using DecoderMaker = Result<std::unique_ptr<codecs::Decoder>> (*)();
Result<ByteStreamPtr> make_multi_stream(ByteStreamPtr source, DecoderMaker make, DecodeState state,
                                        NextMember next);

}  // namespace korvan
