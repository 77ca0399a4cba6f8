// Large deflated entries are decoded on several threads
// (codecs/parallel_inflate.hpp) by extraction, test and one-entry reads.
#pragma once

#include <cstdint>

#include "lib/codecs/parallel_inflate.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan::zip {

// Below this, libdeflate on one thread into a reused buffer is faster.
inline constexpr std::uint64_t kParallelInflateAbove = std::uint64_t(8) << 20;

// Whether extraction and test decode the entry with the parallel decoder.
inline bool inflates_in_parallel(const CentralRecord& record) {
    return record.method() == kMethodDeflate && record.uncompressed_size > kParallelInflateAbove;
}

// Inflates the entry's data (`size`: its recorded size) into `sink`, the
// archive map read under the map guard. Fails as the serial paths do: with
// "inflate 실패" over the reason when the data is longer or shorter than
// recorded; the caller compares the CRC-32.
Result<codecs::InflateOutcome> inflate_entry_parallel(Bytes data, std::uint64_t size, const codecs::InflateSink& sink);

}  // namespace korvan::zip
