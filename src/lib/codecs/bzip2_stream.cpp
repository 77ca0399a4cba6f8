#include "lib/codecs/bzip2_stream.hpp"

#include "lib/codecs/stream_decoder.hpp"

namespace korvan {

Result<ByteStreamPtr> open_bzip2_stream(ByteStreamPtr source) {
    auto decoder = codecs::make_bzip2_decoder();
    if (!decoder) return fail(std::move(decoder.error()));
    return make_decoding_stream(std::move(source), std::move(*decoder),
                                DecodeState{.truncated = "bzip2 stream ends early"});
}

}  // namespace korvan
