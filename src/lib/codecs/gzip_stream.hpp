// gzip decoding on zlib: the first member only; its CRC-32 and length are verified.
#pragma once

#include "lib/codecs/byte_stream.hpp"

namespace korvan {

// A bad gzip header is reported by the first read, not here.
Result<ByteStreamPtr> open_gzip_stream(ByteStreamPtr source);

}  // namespace korvan
