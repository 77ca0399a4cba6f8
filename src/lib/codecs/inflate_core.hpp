// Our own raw-deflate decoder, for decoding one stream in pieces: it starts
// at any bit position, stops at every block end so the caller can see where
// blocks begin, pauses when its output buffer is full and resumes, and writes
// either bytes or 16-bit symbols. In 16-bit mode the 32 KiB before the output
// may be markers standing for bytes not yet known (see parallel_inflate.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvan::codecs::deflate {

inline constexpr std::size_t kWindow = 32768;
inline constexpr std::size_t kMaxMatch = 258;
// Room the decoder needs past a match: it copies in 16-byte steps.
inline constexpr std::size_t kSlack = 32;
// A 16-bit symbol at or above this stands for byte (symbol - kMarker) of the
// unknown window.
inline constexpr std::uint16_t kMarker = 0x8000;

// A little-endian bit reader over the whole input. Past the end it reads
// zeros and remembers it, so a position past the end shows a cut stream.
class BitReader {
public:
    BitReader(std::span<const std::uint8_t> in, std::uint64_t bit_pos);

    void refill() {
        if (end_ - next_ >= 8) {
            std::uint64_t word;
            __builtin_memcpy(&word, next_, 8);
            bits_ |= word << count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
        } else {
            refill_slow();
        }
    }
    std::uint64_t bits() const { return bits_; }
    void consume(unsigned n) {
        bits_ >>= n;
        count_ -= n;
    }
    std::uint32_t take(unsigned n) {
        const auto v = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
        consume(n);
        return v;
    }
    // Bits consumed since the start of the input.
    std::uint64_t position() const {
        return static_cast<std::uint64_t>(next_ - begin_ + overrun_) * 8 - count_;
    }
    bool past_end() const { return position() > static_cast<std::uint64_t>(end_ - begin_) * 8; }
    std::span<const std::uint8_t> input() const { return {begin_, end_}; }

private:
    void refill_slow();

    const std::uint8_t* begin_;
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
    std::uint64_t overrun_ = 0;
};

inline constexpr std::size_t kLitlenRoot = 11;
inline constexpr std::size_t kDistRoot = 8;
inline constexpr std::size_t kLitlenCap = (1u << kLitlenRoot) + 288 * 16;
inline constexpr std::size_t kDistCap = (1u << kDistRoot) + 32 * 128;

// Where the decoder is between calls.
struct InflateState {
    enum class Phase : std::uint8_t { Header, Stored, Huffman };
    Phase phase = Phase::Header;
    bool final_block = false;
    std::uint32_t stored_left = 0;
    const std::uint32_t* litlen = nullptr;  // the block's tables: its own or the fixed ones
    const std::uint32_t* dist = nullptr;
    const char* error = nullptr;  // why the last run stopped with Stop::Error
    std::uint32_t own_litlen[kLitlenCap];
    std::uint32_t own_dist[kDistCap];
};

enum class Stop : std::uint8_t {
    Room,       // the output buffer is full; call again with more room
    BlockEnd,   // a block ended that was not the last; the reader is at the next header
    StreamEnd,  // the last block ended
    Error,      // state.error says why
};

// Output buffer: symbols [0, pos) are history (references may reach back to
// `history_start`), new symbols go at pos and must stay below cap.
template <class Sym>
struct Output {
    Sym* buf = nullptr;
    std::size_t pos = 0;
    std::size_t cap = 0;
    std::size_t history_start = 0;
};

// Decodes until a block ends, the output is full or an error.
template <class Sym>
Stop inflate_run(InflateState& state, BitReader& in, Output<Sym>& out);

// Walks to the end of the block the reader is in (or begins, at a header)
// without producing anything; adds the bytes it would have made to
// `produced`. Distances are not checked against the history.
Stop skip_block(InflateState& state, BitReader& in, std::uint64_t& produced);

// Reads a dynamic-Huffman block header that begins after the 3 header bits and
// builds its tables into `state`; false (state.error set) when it is invalid.
bool read_dynamic_header(InflateState& state, BitReader& in);

}  // namespace korvan::codecs::deflate
