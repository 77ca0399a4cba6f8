#include "lib/codecs/zstd_stream.hpp"

#include "lib/codecs/stream_decoder.hpp"

namespace korvan {

// Zstd frames may follow one another, so the stream ends at the source's end, and only between
// frames; an end inside a frame gives the incomplete-frame error.
Result<ByteStreamPtr> open_zstd_stream(ByteStreamPtr source) {
    auto decoder = codecs::make_zstd_decoder();
    if (!decoder) return fail(std::move(decoder.error()));
    return make_decoding_stream(std::move(source), std::move(*decoder),
                                DecodeState{.end = StreamEnd::SourceEnd, .truncated = "zstd frame is incomplete"});
}

}  // namespace korvan
