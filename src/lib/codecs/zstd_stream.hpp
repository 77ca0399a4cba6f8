// zstd decoding on libzstd: every consecutive frame, no dictionary; frame
// checksums are verified when present. A stream cut inside a frame is an error
// (the library itself only hints that more input is needed).
#pragma once

#include "lib/codecs/byte_stream.hpp"

namespace korvan {

// Fails with "zstd 디코더 생성 실패" when the decoder cannot be created.
Result<ByteStreamPtr> open_zstd_stream(ByteStreamPtr source);

}  // namespace korvan
