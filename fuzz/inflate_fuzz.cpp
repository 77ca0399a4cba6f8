// The parallel deflate decoder against zlib on the same raw stream. Three
// input bytes pick the settings, the rest is the stream:
//   [0] the chunk size, 1 to 64 KiB;
//   [1] bits 0-2 the batch (1 to 6 chunks), bit 3 a guard around the work,
//       bit 4 the guard reporting the input gone at its call number bits 5-7;
//   [2] bit 7: an output limit of bits 0-6 times 256 bytes (else kCap).
// Chunks this small reach the speculative block search and the joining of
// chunks on inputs of a few kilobytes.
//
// The decoder must accept exactly what zlib accepts and produce the same
// bytes, size, CRC-32 and end of stream; every byte it hands the sink is
// written once, at the offset zlib puts it, within the limit. Output past
// kCap is not compared: the limit is at most kCap, so the decoder must fail.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_support.hpp"
#include "lib/codecs/parallel_inflate.hpp"

namespace {

using korvan::fuzz::Bytes;

constexpr std::size_t kCap = std::size_t(4) << 20;

struct Reference {
    enum { Accepted, Rejected, TooLong } verdict = Rejected;
    Bytes output;
    std::uint64_t consumed = 0;
};

// zlib's raw inflate of `in`, stopped once it produced more than kCap bytes.
Reference zlib_inflate(Bytes in) {
    static const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kCap + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = buffer.get();
    z.avail_out = static_cast<uInt>(kCap + 1);
    int ret = Z_OK;
    while (ret == Z_OK && z.avail_out > 0 && z.avail_in > 0) ret = inflate(&z, Z_NO_FLUSH);
    Reference ref;
    ref.output = Bytes(buffer.get(), z.total_out);
    if (z.total_out > kCap) {
        ref.verdict = Reference::TooLong;
    } else if (ret == Z_STREAM_END) {
        ref.verdict = Reference::Accepted;
        ref.consumed = z.total_in;
    }
    inflateEnd(&z);
    return ref;
}

// A guard that runs the work, or reports the input gone at its Nth call.
int guard_calls_left = -1;
bool fired = false;

bool guard(void (*fn)(void*), void* context) {
    if (guard_calls_left == 0) {
        fired = true;
        return false;
    }
    if (guard_calls_left > 0) --guard_calls_left;
    fn(context);
    return true;
}

[[noreturn]] void mismatch() { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    korvan::fuzz::run_pool_on_caller();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvan::codecs;
    if (size < 3) return 0;
    const Bytes stream(data + 3, size - 3);
    const Reference ref = zlib_inflate(stream);

    ParallelInflateOptions options;
    options.chunk_bytes = std::size_t(1 + data[0] % 64) << 10;
    options.batch = 1 + (data[1] & 7) % 6;
    fired = false;
    guard_calls_left = (data[1] & 0x10) ? data[1] >> 5 : -1;
    if (data[1] & 0x08) options.guard = guard;
    options.limit = (data[2] & 0x80) ? std::uint64_t(data[2] & 0x7F) << 8 : kCap;

    // Bytes past zlib's output or past the limit are never emitted.
    static std::vector<std::uint8_t> written;
    written.assign(std::min<std::uint64_t>(ref.output.size(), options.limit), 0);
    const InflateSink sink = [&](std::uint64_t offset, std::span<const std::uint8_t> bytes) -> korvan::Result<void> {
        if (offset > written.size() || bytes.size() > written.size() - offset) mismatch();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (written[offset + i]++ != 0 || bytes[i] != ref.output[offset + i]) mismatch();
        }
        return {};
    };
    const auto outcome = parallel_inflate(stream, sink, options);

    const bool must_fail = fired || ref.verdict != Reference::Accepted || ref.output.size() > options.limit;
    if (must_fail) {
        if (outcome) mismatch();
        return 0;
    }
    if (!outcome) mismatch();
    if (outcome->size != ref.output.size() || outcome->consumed != ref.consumed) mismatch();
    if (outcome->crc != korvan::fuzz::crc32_of(ref.output)) mismatch();
    if (!std::all_of(written.begin(), written.end(), [](std::uint8_t w) { return w == 1; })) mismatch();
    return 0;
}
