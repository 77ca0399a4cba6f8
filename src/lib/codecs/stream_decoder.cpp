#include "lib/codecs/stream_decoder.hpp"

namespace korvan {
namespace {

class DecodingStream final : public ByteStream {
public:
    DecodingStream(ByteStreamPtr source, std::unique_ptr<codecs::Decoder> decoder, DecodeState state)
        : input_(std::move(source)), decoder_(std::move(decoder)), state_(state) {}

    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        return decode_into(input_, *decoder_, state_, out);
    }

private:
    DecoderInput input_;
    std::unique_ptr<codecs::Decoder> decoder_;
    DecodeState state_;
};

}  // namespace

Result<void> DecoderInput::refill() {
    if (pos < len || at_end) return {};
    auto n = source->read(buffer);
    if (!n) return fail(std::move(n.error()));
    pos = 0;
    len = *n;
    at_end = *n == 0;
    return {};
}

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
            state.at_boundary = step->finished;
        }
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

}  // namespace korvan
