// Streaming decoders of the compressed formats found inside archives. Each
// step consumes some input and produces some output; the caller loops until
// the decoder reports the end of its stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "lib/common/error.hpp"

namespace korvan::codecs {

struct DecodeStep {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    bool finished = false;  // the compressed stream ended properly
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // Decodes from `in` into `out`. A step that can make no progress with the
    // input given returns consumed = produced = 0: the caller must supply more
    // input or treat the data as cut short. Errors carry the decoder's text.
    virtual Result<DecodeStep> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) = 0;
};

// Raw deflate (no zlib or gzip wrapper). Errors: "inflate 실패" over zlib's reason.
Result<std::unique_ptr<Decoder>> make_inflate_decoder();
// A bzip2 stream. Errors: "bzip2 해제 실패" over the library's code.
Result<std::unique_ptr<Decoder>> make_bzip2_decoder();
// zstd frames, one after another, given all remaining input at once. Errors:
// the library's error name.
Result<std::unique_ptr<Decoder>> make_zstd_decoder();

// Inflates raw deflate data in one call (libdeflate) into `out`, which must be
// exactly the size of the data: shorter or longer data fails with "inflate 실패".
Result<void> inflate_whole(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

}  // namespace korvan::codecs
