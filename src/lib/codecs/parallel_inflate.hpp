// One raw deflate stream decoded on several threads. The input is cut into
// chunks; each chunk after the first looks for the first block start in its
// range (a dynamic-Huffman header or a stored block's lengths) and decodes
// from there before the bytes in front of it
// are known: back-references into the unknown 32 KiB window are kept as
// markers and replaced once the previous chunk is done. A chunk is used only
// when the decoding of its predecessor ends exactly where it began, so a false
// block start is never used; whatever no chunk joins is decoded serially.
// The output is the same as one serial pass, whatever the thread count.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string_view>

#include "lib/common/error.hpp"

namespace korvan::codecs {

// Receives the decoded bytes at `offset` of the whole output. Called from
// several of the pool's threads at once, for ranges that never overlap.
using InflateSink = std::function<Result<void>(std::uint64_t offset, std::span<const std::uint8_t> bytes)>;

// Runs fn(context); false when the input vanished under it (a mapped file cut
// short by another process). Every piece of work that reads the input runs
// under it, on whichever thread.
using InputGuard = bool (*)(void (*fn)(void*), void* context);
inline constexpr std::string_view kInputChanged = "i/o error: the file changed while it was read";

struct ParallelInflateOptions {
    std::uint64_t size_hint = 0;  // the expected output size, to size the chunks (0: unknown)
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();  // more output is an error
    std::size_t chunk_bytes = 0;  // compressed bytes a chunk covers (0: chosen from the size hint)
    std::size_t batch = 0;        // chunks decoded at a time (0: twice the pool's threads)
    InputGuard guard = nullptr;
    // Called on the calling thread before each batch of chunks and each piece
    // of serial output: a slow reader of the sink may hold the decoder here.
    std::function<void()> pace;
};

struct InflateOutcome {
    std::uint64_t size = 0;      // bytes produced
    std::uint32_t crc = 0;       // their CRC-32
    std::uint64_t consumed = 0;  // input bytes up to the end of the last block
};

// While one lives, the decoder's buffers stay allocated between decodes (they
// are otherwise freed when no decode runs), so streams decoded one after
// another do not fault fresh pages in and have them zeroed again.
class KeepBuffers {
public:
    KeepBuffers();
    KeepBuffers(const KeepBuffers&) = delete;
    KeepBuffers& operator=(const KeepBuffers&) = delete;
    ~KeepBuffers();

    // Frees the idle buffers beyond the first `spare`.
    void trim(std::size_t spare) const;
};

// One of the decoder's buffers lent to other work of an operation (a pool
// thread's scratch buffer), so the pages both use are faulted in and zeroed
// once. Given back when destroyed; empty when the decoder has none to spare.
class LentBuffer {
public:
    LentBuffer() = default;
    static LentBuffer borrow();
    LentBuffer(LentBuffer&& other) noexcept;
    LentBuffer& operator=(LentBuffer&& other) noexcept;
    ~LentBuffer();

    std::span<std::uint8_t> bytes() const { return {data_, size_}; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Decodes the stream that starts at in[0]; bytes after its last block are
// left alone (see `consumed`). Errors: "inflate 실패" over the reason, with
// "data longer than the recorded size" when the output passes the limit;
// kInputChanged when the guard reported the input gone.
Result<InflateOutcome> parallel_inflate(std::span<const std::uint8_t> in, const InflateSink& sink,
                                        const ParallelInflateOptions& options = {});

// The same into `out`, which must be exactly the output's size.
Result<std::uint32_t> parallel_inflate_into(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                            ParallelInflateOptions options = {});

struct BlockStart {
    std::uint64_t bit = 0;  // where decoding may begin
    bool stored = false;    // a stored block: its lengths stand at byte (bit + 3) / 8
};

// The first place in [from, to) where a non-final block reads as valid: a
// dynamic-Huffman header, or the lengths of a stored block after three zero
// header bits. `to` when there is none.
BlockStart find_block_start(std::span<const std::uint8_t> in, std::uint64_t from, std::uint64_t to);

}  // namespace korvan::codecs
