// A forward-only source of bytes: a file, or a decoder reading another stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "lib/common/error.hpp"

namespace korvan {

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Fills at most `out.size()` bytes and returns how many; 0 only at the end
    // of the stream. A damaged or cut-short source is an error, never an end.
    virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
    // Passes over up to `n` bytes without producing them and returns how many;
    // fewer only at the end of the stream. A stream that cannot skip returns 0
    // and is read instead.
    virtual Result<std::uint64_t> skip(std::uint64_t) { return 0; }
};

using ByteStreamPtr = std::unique_ptr<ByteStream>;

}  // namespace korvan
