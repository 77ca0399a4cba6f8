// bzip2 decoding on libbz2: the first stream only, normal (not small-memory)
// mode; block and stream CRCs are verified.
#pragma once

#include "lib/codecs/byte_stream.hpp"

namespace korvan {

Result<ByteStreamPtr> open_bzip2_stream(ByteStreamPtr source);

}  // namespace korvan
