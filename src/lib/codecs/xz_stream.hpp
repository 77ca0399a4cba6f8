// xz decoding on liblzma: every concatenated stream and the stream padding
// the format allows, no memory limit; each integrity check is verified.
// Anything else after a stream is an error.
#pragma once

#include "lib/codecs/byte_stream.hpp"

namespace korvan {

Result<ByteStreamPtr> open_xz_stream(ByteStreamPtr source);

}  // namespace korvan
