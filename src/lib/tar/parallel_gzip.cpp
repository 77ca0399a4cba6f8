/*
 * Decodes a memory-mapped gzip file on a producer thread while a reader pulls the output in order.
 * The constructor starts produce(), which walks the members with decode(); each member's deflate
 * data goes to codecs::parallel_inflate, whose sink copies every output range into a piece keyed
 * by its offset in the whole stream. read() hands out only the piece starting at next_, so pieces
 * that finish out of order wait in the map. One mutex and one condition variable cover the shared
 * state: the producer blocks in pace() while more than kWaitingMax bytes wait, and the destructor
 * sets cancelled_ and joins the thread.
 */
#include "lib/tar/parallel_gzip.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "lib/codecs/decoded_buffers.hpp"
#include "lib/codecs/gzip_stream.hpp"
#include "lib/codecs/parallel_inflate.hpp"
#include "lib/common/mapped_file.hpp"
#include "lib/common/map_guard.hpp"

namespace korvan::tar {
namespace {

using codecs::DecodedBuffer;
using codecs::DecodedBufferPool;

// Gzip header flag bits; any reserved bit set rejects the header.
constexpr std::uint8_t kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10, kReserved = 0xE0;
// Decoded bytes waiting for the reader, past which the decoder waits.
constexpr std::size_t kWaitingMax = std::size_t(64) << 20;

// Gzip stores its trailer fields little-endian.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::unexpected<Error> ends_early() { return fail("gzip stream ends early"); }

class ParallelGzipStream final : public ByteStream {
public:
    ParallelGzipStream(ReadMap map, std::size_t header) : map_(std::move(map)), header_(header) {
        producer_ = std::thread([this] { produce(); });
    }
    ParallelGzipStream(const ParallelGzipStream&) = delete;
    ParallelGzipStream& operator=(const ParallelGzipStream&) = delete;
    ~ParallelGzipStream() override {
        {
            const std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        changed_.notify_all();
        producer_.join();
    }

    // Each call copies from at most one piece, so it may return fewer bytes than `out` holds. A
    // piece is erased and its buffer recycled only once fully read; the notify wakes a producer
    // blocked in pace(). Zero is returned once the producer has ended without error and no piece
    // starts at next_.
    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!pieces_.empty() && pieces_.begin()->first == next_) {
                DecodedBuffer& piece = pieces_.begin()->second;
                const std::size_t n = std::min(out.size(), piece.size - taken_);
                std::memcpy(out.data(), piece.data.get() + taken_, n);
                taken_ += n;
                if (taken_ == piece.size) {
                    next_ += piece.size;
                    waiting_ -= piece.size;
                    taken_ = 0;
                    spares_.give(std::move(piece));
                    pieces_.erase(pieces_.begin());
                    changed_.notify_all();
                }
                return n;
            }
            if (done_) {
                // Pieces decoded before a failure are still delivered before the error is
                // reported.
                if (error_) return fail(*error_);
                return std::size_t{0};
            }
            changed_.wait(lock);
        }
    }

private:
    Result<void> keep(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        // The copy is made before locking so the reader is not held up by it.
        DecodedBuffer piece = spares_.copy_of(bytes);
        const std::lock_guard lock(mutex_);
        // After the destructor has set cancelled_, the piece is dropped and the sink fails.
        if (cancelled_) return fail("cancelled");
        waiting_ += piece.size;
        pieces_.emplace(offset, std::move(piece));
        changed_.notify_all();
        return {};
    }

    void pace() {
        std::unique_lock lock(mutex_);
        // Lets the producer run on once the reader has brought waiting_ down to kWaitingMax, or at
        // cancellation.
        changed_.wait(lock, [&] { return cancelled_ || waiting_ <= kWaitingMax; });
    }

    // Decodes every member in turn, each from its header to its trailer.
    Result<void> decode() {
        const auto file = map_.bytes();
        std::size_t at = 0;          // where the current member starts
        std::size_t header = header_;
        std::uint64_t offset = 0;    // of its output in the whole stream
        // The trailer's length of the last member, modulo 2^32: exact when
        // the file holds one member. It only sizes the chunks.
        Sizing sizing{file.size() >= 8 ? le32(file.data() + file.size() - 4) : 0, true};
        // A file shorter than 8 bytes gets a size hint of 0 above. Each pass decodes one member
        // and moves `at` to what follows it.
        for (;;) {
            auto member = decode_member(file.subspan(at + header), offset, sizing);
            if (!member) return fail(std::move(member.error()));
            offset += member->size;
            // Skips the member's header, its deflate data and its 8-byte trailer.
            at += header + member->consumed + 8;
            // after_member judges what follows the trailer: End stops, and anything else it
            // accepts starts another member whose header is parsed here.
            auto next = after_member(file.subspan(at), kGzipNextMember);
            if (!next) return fail(std::move(next.error()));
            if (*next == AfterMember::End) return {};
            auto next_header = gzip_header_size(file.subspan(at));
            if (!next_header) return fail(std::move(next_header.error()));
            header = *next_header;
            // The next member is taken to be like this one. Chunks that run
            // past a small member's end decode the members after it, wasted,
            // once for every member: a small one's successor is one chunk.
            sizing = {member->size, member->consumed >= kParallelGzipAbove};
        }
    }

    struct Sizing {
        std::uint64_t size_hint;  // the expected output
        bool threads;             // false: one chunk, decoded serially
    };

    // One member's deflate data and trailer, its output kept from `offset`.
    Result<codecs::InflateOutcome> decode_member(std::span<const std::uint8_t> deflated, std::uint64_t offset,
                                                 Sizing sizing) {
        codecs::ParallelInflateOptions options;
        options.size_hint = sizing.size_hint;
        // For a serial member the chunk is the whole deflate data, at least 1 byte for an empty
        // span, so one chunk covers it.
        if (!sizing.threads) options.chunk_bytes = std::max<std::size_t>(deflated.size(), 1);
        options.guard = &run_guarded;
        options.pace = [this] { pace(); };
        // Inflater offsets are relative to this member; the sink shifts them by `offset` so pieces
        // of all members share one key space.
        const codecs::InflateSink sink = [this, offset](std::uint64_t at, std::span<const std::uint8_t> bytes) {
            return keep(offset + at, bytes);
        };
        auto outcome = codecs::parallel_inflate(deflated, sink, options);
        // Cut-short data reads as the stream decoder reports it.
        if (!outcome && outcome.error().root_cause() == "unexpected end of deflate data") return ends_early();
        if (!outcome) return fail(std::move(outcome.error()));
        // Eight trailer bytes must follow the consumed deflate data: CRC-32 first, then the
        // length.
        if (deflated.size() - outcome->consumed < 8) return ends_early();
        const std::uint8_t* trailer = deflated.data() + outcome->consumed;
        if (le32(trailer) != outcome->crc) return fail("gzip CRC-32 mismatch");
        // The trailer holds the length modulo 2^32, so the size is truncated before comparing: a 5
        // GiB member must store 1 GiB.
        if (le32(trailer + 4) != static_cast<std::uint32_t>(outcome->size)) return fail("gzip length mismatch");
        return outcome;
    }

    void produce() {
        Result<void> result;
        // When guarded returns false, decode's result is replaced by archive_changed().
        if (!guarded([&] { result = decode(); })) result = archive_changed();
        const std::lock_guard lock(mutex_);
        if (!result) error_ = std::move(result.error());
        // done_ and error_ are set under the same lock, so read() sees both at once.
        done_ = true;
        changed_.notify_all();
    }

    ReadMap map_;
    std::size_t header_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Ordered by offset: begin() is the lowest piece, the one read() waits for.
    std::map<std::uint64_t, DecodedBuffer> pieces_;  // by offset in the output
    DecodedBufferPool spares_;
    std::uint64_t next_ = 0;   // offset of the next byte to read
    std::size_t taken_ = 0;    // bytes read of the piece at next_
    std::size_t waiting_ = 0;  // bytes in pieces_
    bool cancelled_ = false;
    bool done_ = false;
    std::optional<Error> error_;
    std::thread producer_;
};

}  // namespace

Result<std::size_t> gzip_header_size(std::span<const std::uint8_t> in) {
    // Ten fixed bytes: magic 1F 8B, method 8, the flag byte, then mtime, extra flags and OS.
    if (in.size() < 10) return ends_early();
    if (in[0] != 0x1F || in[1] != 0x8B || in[2] != 8) return fail("not a gzip stream");
    const std::uint8_t flags = in[3];
    if (flags & kReserved) return fail("unknown gzip header flags set");
    std::size_t at = 10;
    if (flags & kExtra) {
        if (in.size() < at + 2) return ends_early();
        // The extra field is a two-byte little-endian length followed by that many bytes; `at` may
        // now lie past the end, which is checked further on.
        at += 2 + (in[at] | std::size_t{in[at + 1]} << 8);
    }
    // Example: FNAME alone with the name "a.tar" plus its NUL gives a header of 16 bytes.
    for (const std::uint8_t text : {kName, kComment}) {
        if (!(flags & text)) continue;
        // Guards the iterator arithmetic when a long extra field has moved `at` past the data.
        if (at >= in.size()) return ends_early();
        const auto zero = std::find(in.begin() + static_cast<std::ptrdiff_t>(at), in.end(), 0);
        if (zero == in.end()) return ends_early();
        at = static_cast<std::size_t>(zero - in.begin()) + 1;
    }
    if (flags & kHeaderCrc) {
        if (in.size() < at + 2) return ends_early();
        const std::uint32_t stored = in[at] | std::uint32_t{in[at + 1]} << 8;
        // The stored value is the low 16 bits of the CRC-32 over every header byte before it.
        if (stored != (libdeflate_crc32(0, in.data(), at) & 0xFFFF)) return fail("gzip header CRC mismatch");
        at += 2;
    }
    if (at > in.size()) return ends_early();
    return at;
}

Result<ByteStreamPtr> open_parallel_gzip_file(const std::filesystem::path& path) {
    // The whole file is mapped with a read-ahead hint.
    auto map = ReadMap::open(path, MADV_WILLNEED);
    if (!map) return fail(std::move(map.error()));
    Result<std::size_t> header = 0;
    // Header bytes are read from the map inside guarded; a false return is reported as
    // archive_changed.
    if (!guarded([&] { header = gzip_header_size(map->bytes()); })) return archive_changed();
    if (!header) return fail(std::move(header.error()));
    return std::make_unique<ParallelGzipStream>(std::move(*map), *header);
}

}  // namespace korvan::tar
