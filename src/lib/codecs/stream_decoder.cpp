/*
 * Drives a codecs::Decoder over bytes buffered from a source stream and offers the decoded output
 * as a ByteStream. DecoderInput keeps a window of the source with `pos` as the read point and
 * `len` as the filled end. decode_into refills that window, hands the unread bytes to the
 * decoder's step and advances `pos` by what was consumed. It then uses DecodeState to decide
 * whether the stream has ended or was cut short. For formats with several members, DecodingStream
 * calls after_member once a decoder finishes, and either swaps in a fresh decoder from the maker
 * or accepts only zero padding up to the source's end.
 */
#include "lib/codecs/stream_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace korvan {
namespace {

// Where the streams after the first come from, for formats that have them.
struct Members {
    DecoderMaker make;
    NextMember next;
};

// Each read decodes into `out` and, when a member finishes, moves on to the next member within the
// same call.
class DecodingStream final : public ByteStream {
public:
    DecodingStream(ByteStreamPtr source, std::unique_ptr<codecs::Decoder> decoder, DecodeState state,
                   std::optional<Members> members = std::nullopt)
        : input_(std::move(source)), decoder_(std::move(decoder)), state_(state), members_(members) {}

    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        for (;;) {
            auto produced = decode_into(input_, *decoder_, state_, out);
            // Any error, an unfinished decoder, a single-stream format or an already-seen end
            // returns the result as it is; after `ended_`, decode_into sees `finished` set and
            // returns 0.
            if (!produced || !state_.finished || !members_ || ended_) return produced;
            auto next = after_member(input_, members_->next);
            if (!next) return fail(std::move(next.error()));
            if (*next == AfterMember::End) {
                ended_ = true;
                return produced;
            }
            auto decoder = members_->make();
            if (!decoder) return fail(std::move(decoder.error()));
            decoder_ = std::move(*decoder);
            // Cleared so decode_into runs the new decoder; `at_boundary` is kept as it was.
            state_.finished = false;
            // A member that ended with output returns that output now. One that gave nothing loops
            // to decode the next member, so a read returns 0 only at the real end.
            if (*produced > 0) return produced;
        }
    }

private:
    DecoderInput input_;
    std::unique_ptr<codecs::Decoder> decoder_;
    DecodeState state_;
    std::optional<Members> members_;
    bool ended_ = false;  // the last stream was followed by the source's end
};

bool only_zeros(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// Reads only once every buffered byte is consumed, always into the whole buffer from offset 0; a
// read of 0 bytes marks the end.
Result<void> DecoderInput::refill() {
    if (pos < len || at_end) return {};
    auto n = source->read(buffer);
    if (!n) return fail(std::move(n.error()));
    pos = 0;
    len = *n;
    at_end = *n == 0;
    return {};
}

Result<void> DecoderInput::fill_to(std::size_t n) {
    if (available() >= n || at_end) return {};
    std::memmove(buffer.data(), buffer.data() + pos, available());
    // `len` is taken from available() before `pos` is zeroed, because available() is `len - pos`.
    len = available();
    pos = 0;
    // Appends reads behind the moved bytes until `n` are buffered; a read of 0 sets `at_end` and
    // leaves fewer than `n`.
    while (len < n) {
        auto got = source->read(std::span(buffer).subspan(len));
        if (!got) return fail(std::move(got.error()));
        if (*got == 0) {
            at_end = true;
            break;
        }
        len += *got;
    }
    return {};
}

// A prefix equal to the magic means another member. Otherwise every remaining byte must be zero:
// an empty `rest`, or three zeros when the magic has four bytes, gives End.
Result<AfterMember> after_member(std::span<const std::uint8_t> rest, const NextMember& next) {
    if (rest.size() >= next.magic.size() && std::equal(next.magic.begin(), next.magic.end(), rest.begin())) {
        return AfterMember::Another;
    }
    if (!only_zeros(rest)) return fail(next.garbage);
    return AfterMember::End;
}

Result<AfterMember> after_member(DecoderInput& input, const NextMember& next) {
    // Buffers enough bytes to compare a whole magic, even if it starts just before the old end of
    // the buffer.
    if (auto filled = input.fill_to(next.magic.size()); !filled) return fail(std::move(filled.error()));
    auto first = after_member(input.bytes(), next);
    if (!first || *first == AfterMember::Another) return first;
    // Zeros so far: the rest of the source must be zeros too.
    for (;;) {
        // Marks the checked zeros as read so that refill reads the next chunk.
        input.pos = input.len;
        if (auto r = input.refill(); !r) return fail(std::move(r.error()));
        // Right after refill, nothing available means the source has ended.
        if (input.available() == 0) return AfterMember::End;
        if (!only_zeros(input.bytes())) return fail(next.garbage);
    }
}

// With DecoderEnd, `finished` mirrors the decoder. With SourceEnd, the decoder's `finished` only
// records whether the last step closed a frame, and the stream ends when the source is exhausted
// and a step moves no bytes.
Result<std::size_t> decode_into(DecoderInput& input, codecs::Decoder& decoder, DecodeState& state,
                                std::span<std::uint8_t> out) {
    std::size_t produced = 0;
    while (produced < out.size() && !state.finished) {
        if (auto r = input.refill(); !r) return fail(std::move(r.error()));
        auto step = decoder.step(input.bytes(), out.subspan(produced));
        if (!step) return fail(std::move(step.error()));
        input.pos += step->consumed;
        produced += step->produced;
        const bool progress = step->consumed > 0 || step->produced > 0;
        if (state.end == StreamEnd::DecoderEnd) {
            state.finished = step->finished;
        } else if (progress) {
            // Updated only on progress, so a final empty step does not overwrite whether the last
            // frame was closed.
            state.at_boundary = step->finished;
        }
        // No bytes moved and no more input: with DecoderEnd this is always truncation, and with
        // SourceEnd it is a proper end only at a frame boundary.
        if (!state.finished && !progress && input.at_end) {
            if (state.end == StreamEnd::DecoderEnd || !state.at_boundary) return fail(state.truncated);
            state.finished = true;
        }
    }
    return produced;
}

ByteStreamPtr make_decoding_stream(ByteStreamPtr source, std::unique_ptr<codecs::Decoder> decoder,
                                   DecodeState state) {
    return std::make_unique<DecodingStream>(std::move(source), std::move(decoder), state);
}

// The first decoder is built at once so a creation failure surfaces when the stream is opened;
// `make` is kept for later members.
Result<ByteStreamPtr> make_multi_stream(ByteStreamPtr source, DecoderMaker make, DecodeState state,
                                        NextMember next) {
    auto decoder = make();
    if (!decoder) return fail(std::move(decoder.error()));
    return std::make_unique<DecodingStream>(std::move(source), std::move(*decoder), state, Members{make, next});
}

}  // namespace korvan
