// bzip2 decoding on libbz2: every stream of the file in turn (parallel
// compressors and `cat` make several), normal (not small-memory) mode; block
// and stream CRCs are verified. Zero bytes may end the file; anything else
// after a stream is an error.
#pragma once

#include "lib/codecs/byte_stream.hpp"

namespace korvan {

Result<ByteStreamPtr> open_bzip2_stream(ByteStreamPtr source);

}  // namespace korvan
