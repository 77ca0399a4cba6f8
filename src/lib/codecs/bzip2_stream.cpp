/*
 * Opens a bzip2 decoding stream over `source` through the generic multi-stream reader. It supplies
 * the bzip2 decoder factory, the message for a cut-short stream, and the "BZh" magic that marks
 * another stream following.
 */
#include "lib/codecs/bzip2_stream.hpp"

#include "lib/codecs/stream_decoder.hpp"

namespace korvan {

Result<ByteStreamPtr> open_bzip2_stream(ByteStreamPtr source) {
    static constexpr std::uint8_t kBzip2Magic[] = {'B', 'Z', 'h'};
    return make_multi_stream(std::move(source), codecs::make_bzip2_decoder,
                             DecodeState{.truncated = "bzip2 stream ends early"},
                             NextMember{kBzip2Magic, "unexpected data after a bzip2 stream"});
}

}  // namespace korvan
