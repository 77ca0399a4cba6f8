// xz decoding on liblzma: one stream, no memory limit; its integrity check
// is verified. A second concatenated stream is not read.
#pragma once

#include "lib/codecs/byte_stream.hpp"

namespace korvan {

Result<ByteStreamPtr> open_xz_stream(ByteStreamPtr source);

}  // namespace korvan
