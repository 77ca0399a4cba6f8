// Streaming encoders of the ZIP compression methods, and the one-shot and
// chunked deflate used by parallel compression. Each encoder hands its output
// to a callback as it is produced, so nothing is held beyond its own buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "lib/common/error.hpp"

namespace korvan::codecs {

using ByteSpan = std::span<const std::uint8_t>;
// Receives each piece of compressed output, in order.
using EncodedOutput = std::function<Result<void>(ByteSpan)>;

class Encoder {
public:
    virtual ~Encoder() = default;
    virtual Result<void> write(ByteSpan in, const EncodedOutput& out) = 0;
    // Ends the stream; the encoder takes no more input afterwards.
    virtual Result<void> finish(const EncodedOutput& out) = 0;
};

// Passes the bytes through unchanged (the stored method).
std::unique_ptr<Encoder> make_store_encoder();
// Raw deflate (zlib), level clamped to 0..9.
Result<std::unique_ptr<Encoder>> make_deflate_encoder(int level);
// A bzip2 stream, level (block size) clamped to 1..9.
Result<std::unique_ptr<Encoder>> make_bzip2_encoder(int level);
// One zstd frame, level clamped to the library's range; `workers` > 0 runs the
// library's own worker threads. An exact `input_size` sizes the encoder's
// window and tables for small inputs (the frame then records the size).
Result<std::unique_ptr<Encoder>> make_zstd_encoder(int level, int workers = 0,
                                                   std::optional<std::uint64_t> input_size = std::nullopt);

// Raw deflate of a whole buffer in one call (libdeflate), level clamped to 0..12.
Result<std::vector<std::uint8_t>> deflate_whole(ByteSpan data, int level);

// Raw deflate of one chunk of a larger stream (libdeflate). A non-last chunk
// ends on a byte boundary after an empty stored block, as after zlib's sync
// flush, so chunks concatenated in order form one stream. Each chunk refers
// only to its own bytes.
Result<std::vector<std::uint8_t>> deflate_chunk(ByteSpan data, int level, bool is_last);

}  // namespace korvan::codecs
