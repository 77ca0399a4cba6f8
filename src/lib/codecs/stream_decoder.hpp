// The loop shared by the streaming decoders: refill the input from the
// source, run one decoder step, and tell a cut-short source from an end.
#pragma once

#include <vector>

#include "lib/codecs/byte_stream.hpp"

namespace korvan {

// A buffer refilled from the source.
struct DecoderInput {
    explicit DecoderInput(ByteStreamPtr source) : source(std::move(source)), buffer(kSize) {}

    // Refills when empty; afterwards `available()` is 0 only at the source's end.
    Result<void> refill() {
        if (pos < len || at_end) return {};
        auto n = source->read(buffer);
        if (!n) return fail(std::move(n.error()));
        pos = 0;
        len = *n;
        at_end = *n == 0;
        return {};
    }
    const std::uint8_t* data() const { return buffer.data() + pos; }
    std::size_t available() const { return len - pos; }

    static constexpr std::size_t kSize = 64 * 1024;
    ByteStreamPtr source;
    std::vector<std::uint8_t> buffer;
    std::size_t pos = 0;
    std::size_t len = 0;
    bool at_end = false;
};

// What one call of a decoder library did.
struct DecodeStep {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    bool finished = false;  // the decoded stream has ended
};

// Fills `out` through `step(in, in_size, out_span, at_end) -> Result<DecodeStep>`
// until it is full or the stream ends. A step that makes no progress once the
// source is exhausted means the data was cut short: `truncated` is the error.
template <class Step>
Result<std::size_t> decode_into(DecoderInput& input, std::span<std::uint8_t> out, bool& finished,
                                const char* truncated, Step&& step) {
    std::size_t produced = 0;
    while (produced < out.size() && !finished) {
        if (auto r = input.refill(); !r) return fail(std::move(r.error()));
        auto s = step(input.data(), input.available(), out.subspan(produced), input.at_end);
        if (!s) return fail(std::move(s.error()));
        input.pos += s->consumed;
        produced += s->produced;
        if (s->finished) {
            finished = true;
        } else if (input.at_end && s->consumed == 0 && s->produced == 0) {
            return fail(truncated);
        }
    }
    return produced;
}

}  // namespace korvan
