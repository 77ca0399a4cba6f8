// gzip decoding on zlib: every member in turn (block compressors and `cat`
// make several), each one's CRC-32 and length verified. Zero bytes may end
// the file, as gzip allows; anything else after a member is an error.
#pragma once

#include "lib/codecs/byte_stream.hpp"
#include "lib/codecs/stream_decoder.hpp"

namespace korvan {

// What may follow a gzip member (see `after_member`).
extern const NextMember kGzipNextMember;

// A bad gzip header is reported by the first read, not here.
Result<ByteStreamPtr> open_gzip_stream(ByteStreamPtr source);

}  // namespace korvan
