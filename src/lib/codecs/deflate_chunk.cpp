// Chunks of one deflate stream compressed apart. libdeflate compresses about
// twice as fast as zlib at the same level and smaller even without the 32 KiB
// before the chunk (it takes no preset dictionary), but it writes whole
// streams only: the last block of each carries the final bit. A chunk that is
// not the last is therefore walked block by block to find that bit, which is
// cleared, and an empty stored block (what zlib's sync flush writes) brings
// the chunk to a byte boundary, where the next chunk's blocks can follow.
#include <memory>
#include <optional>

#include "lib/codecs/encoder.hpp"
#include "lib/codecs/inflate_core.hpp"

namespace korvan::codecs {
namespace {

constexpr std::string_view kFlushFailed = "deflate flush 실패";

// Bit positions in a whole raw deflate stream: where its last block's header
// begins and where that block ends.
struct FinalBlock {
    std::uint64_t header_bit = 0;
    std::uint64_t end_bit = 0;
};

// Walks the stream (which inflates to exactly `size` bytes) block by block,
// noting where each begins; nothing is decoded into memory.
std::optional<FinalBlock> find_final_block(ByteSpan stream, std::size_t size) {
    thread_local std::unique_ptr<deflate::InflateState> state;
    if (!state) state = std::make_unique<deflate::InflateState>();
    state->phase = deflate::InflateState::Phase::Header;
    state->final_block = false;
    deflate::BitReader reader(stream, 0);
    std::uint64_t produced = 0;
    FinalBlock found;
    for (;;) {
        const deflate::Stop stop = deflate::skip_block(*state, reader, produced);
        if (stop == deflate::Stop::StreamEnd && produced == size) {
            found.end_bit = reader.position();
            return found;
        }
        if (stop != deflate::Stop::BlockEnd) return std::nullopt;
        found.header_bit = reader.position();
    }
}

// Turns a whole stream into the leading part of a longer one.
void end_without_final_bit(std::vector<std::uint8_t>& stream, const FinalBlock& last) {
    stream[last.header_bit / 8] &= static_cast<std::uint8_t>(~(1u << (last.header_bit % 8)));
    stream.resize(static_cast<std::size_t>((last.end_bit + 7) / 8));
    const unsigned used = static_cast<unsigned>(last.end_bit % 8);
    if (used != 0) stream.back() &= static_cast<std::uint8_t>((1u << used) - 1);
    // The empty stored block's three header bits are zeros: they fit in the
    // last byte's padding when at least three bits of it are free.
    if (used == 0 || used > 5) stream.push_back(0);
    for (std::uint8_t byte : {0x00, 0x00, 0xFF, 0xFF}) stream.push_back(byte);
}

}  // namespace

Result<std::vector<std::uint8_t>> deflate_chunk(ByteSpan data, int level, bool is_last) {
    auto stream = deflate_whole(data, level);
    if (!stream || is_last) return stream;
    const auto last = find_final_block(*stream, data.size());
    if (!last) return fail(std::string(kFlushFailed));
    end_without_final_bit(*stream, *last);
    return stream;
}

}  // namespace korvan::codecs
