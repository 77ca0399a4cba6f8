#include "lib/codecs/parallel_inflate.hpp"

#include <libdeflate.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "lib/codecs/inflate_core.hpp"
#include "lib/common/pool.hpp"

namespace korvan::codecs {
namespace {

using namespace deflate;

// Each chunk decodes into an arena of its own. It stops at the first block end
// past its range or past the soft limit; a block that overflows the arena
// leaves the rest of the chunk to the serial pass. A chunk switches from
// 16-bit symbols to bytes only with kTailRoomMin left.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// The fuzz build's buffers are small, so inputs of a few kilobytes fill them,
// and idle arenas are kept: the sanitizer maps each new one at a high cost.
constexpr bool kKeepIdleArenas = true;
constexpr std::size_t kArenaBytes = kHugePage;
constexpr std::size_t kSoftLimit = std::size_t(1) << 20;
constexpr std::size_t kTailRoomMin = std::size_t(256) << 10;
constexpr std::size_t kSerialBuffer = std::size_t(256) << 10;
#else
constexpr bool kKeepIdleArenas = false;
constexpr std::size_t kArenaBytes = std::size_t(24) << 20;
constexpr std::size_t kSoftLimit = std::size_t(16) << 20;
constexpr std::size_t kTailRoomMin = std::size_t(4) << 20;
constexpr std::size_t kSerialBuffer = std::size_t(4) << 20;
#endif
// Chunks are sized to produce about this much, from the expected ratio.
constexpr double kTargetOutput = double(8 << 20);
constexpr double kMinTargetOutput = double(3 << 19);  // 1.5 MiB: two huge pages of symbols
constexpr std::size_t kMinChunk = std::size_t(128) << 10;
constexpr std::size_t kMaxChunk = std::size_t(8) << 20;
constexpr std::uint64_t kSearchBits = std::uint64_t(512) << 13;  // 512 KiB
constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

struct Window {
    std::uint8_t bytes[kWindow] = {};
    std::size_t valid = 0;  // the last `valid` bytes are real; before them the stream had not begun
};

// Arenas shared by every decode in the process: decodes running at once hold
// at most two per pool thread between them. They are kept while any decode
// runs, so back-to-back entries do not fault their pages in again.
struct ArenaFree {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

class ArenaPool {
public:
    using Arena = std::unique_ptr<std::uint8_t[], ArenaFree>;

    // Aligned for huge pages, which the arena asks for: a tenth of the page
    // faults of small pages. Empty when memory is short: fewer arenas then.
    static Arena make() {
        auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, kArenaBytes));
        if (p != nullptr) (void)::madvise(p, kArenaBytes, MADV_HUGEPAGE);
        return Arena(p);
    }

    void hold() {
        const std::lock_guard lock(mutex_);
        ++users_;
    }

    void release() {
        const std::lock_guard lock(mutex_);
        drop_user();
    }

    void trim(std::size_t spare) {
        const std::lock_guard lock(mutex_);
        if (kKeepIdleArenas || free_.size() <= spare) return;
        count_ -= free_.size() - spare;
        free_.resize(spare);
    }

    std::vector<Arena> take(std::size_t wanted) {
        const std::lock_guard lock(mutex_);
        ++users_;
        const std::size_t limit = 2 * pool::concurrency();
        std::vector<Arena> out;
        while (out.size() < wanted && !free_.empty()) {
            out.push_back(std::move(free_.back()));
            free_.pop_back();
        }
        while (out.size() < wanted && count_ < limit) {
            Arena arena = make();
            if (!arena) break;
            out.push_back(std::move(arena));
            ++count_;
        }
        return out;
    }

    void give(std::vector<Arena>& arenas) {
        const std::lock_guard lock(mutex_);
        for (auto& arena : arenas) free_.push_back(std::move(arena));
        arenas.clear();
        drop_user();
    }

private:
    void drop_user() {
        if (--users_ == 0 && !kKeepIdleArenas) {
            count_ -= free_.size();
            free_.clear();
        }
    }

    std::mutex mutex_;
    std::vector<Arena> free_;
    std::size_t count_ = 0;
    std::size_t users_ = 0;
};

ArenaPool& arena_pool() {
    static ArenaPool instance;
    return instance;
}

InflateState& thread_state() {
    thread_local const std::unique_ptr<InflateState> state = std::make_unique<InflateState>();
    return *state;
}

Error inflate_error(const char* reason) {
    return Error(reason != nullptr ? reason : "bad deflate data").wrap("inflate 실패");
}

enum class ChunkEnd : std::uint8_t { Reached, Final, Paused, Failed };

struct Chunk {
    std::uint64_t begin = 0;    // nominal range, in bits
    std::uint64_t end = kNoEnd;
    bool found = false;         // decoding from `start` went well
    bool stored_start = false;  // `start` was found as a stored block's header
    std::uint64_t start = 0;    // bit position of the block decoding began at
    std::uint64_t stop = 0;     // bit position after the last block decoded
    ChunkEnd how = ChunkEnd::Failed;
    const char* error = nullptr;
    std::uint8_t* arena = nullptr;
    std::uint16_t* head = nullptr;  // kWindow markers, then head_len symbols
    std::size_t head_len = 0;
    std::uint8_t* tail = nullptr;   // kWindow bytes of history, then tail_len bytes
    std::size_t tail_len = 0;
    Window window;  // the last kWindow bytes of the output, once resolved
    std::uint32_t crc = 0;
    std::uint64_t offset = 0;

    std::uint64_t size() const { return head_len + tail_len; }
};

std::uint8_t* aligned(std::uint8_t* p) {
    return reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(p) + 15) & ~std::uintptr_t{15});
}

// Decodes from the block starting at bit `start` until the first block end
// past the chunk's range. With `known` the window is known and the output is
// bytes; without it, symbols with markers until 32 KiB pass with none.
bool decode_from(Chunk& c, std::span<const std::uint8_t> in, InflateState& st, std::uint64_t start,
                 const Window* known) {
    c.start = c.stop = start;
    c.head = nullptr;
    c.tail = nullptr;
    c.head_len = c.tail_len = 0;
    st.phase = InflateState::Phase::Header;
    st.final_block = false;
    BitReader reader(in, start);
    Output<std::uint16_t> head;
    Output<std::uint8_t> tail;
    std::uint8_t* const arena_end = c.arena + kArenaBytes;
    if (known != nullptr) {
        c.tail = c.arena;
        std::memcpy(c.tail, known->bytes, kWindow);
        tail = {c.tail, kWindow, kArenaBytes, kWindow - known->valid};
    } else {
        c.head = reinterpret_cast<std::uint16_t*>(c.arena);
        for (std::size_t k = 0; k < kWindow; ++k) c.head[k] = static_cast<std::uint16_t>(kMarker + k);
        head = {c.head, kWindow, kArenaBytes / 2, 0};
    }
    std::size_t scanned = kWindow;
    std::size_t last_marker = kWindow - 1;
    for (;;) {
        const Stop r = c.tail != nullptr ? inflate_run(st, reader, tail) : inflate_run(st, reader, head);
        if (r == Stop::Error) {
            c.error = st.error;
            c.how = ChunkEnd::Failed;
            return false;
        }
        if (r == Stop::Room) {  // keeps what the last block end left
            c.how = ChunkEnd::Paused;
            return true;
        }
        c.stop = reader.position();
        if (c.tail != nullptr) {
            c.tail_len = tail.pos - kWindow;
        } else {
            c.head_len = head.pos - kWindow;
        }
        if (r == Stop::StreamEnd) {
            c.how = ChunkEnd::Final;
            return true;
        }
        if (c.stop >= c.end) {
            c.how = ChunkEnd::Reached;
            return true;
        }
        if (2 * c.head_len + c.tail_len >= kSoftLimit) {
            c.how = ChunkEnd::Paused;
            return true;
        }
        if (c.tail != nullptr) continue;
        for (std::size_t i = head.pos; i > std::max(scanned, head.pos - kWindow);) {
            if (c.head[--i] >= 256) {
                last_marker = i;
                break;
            }
        }
        scanned = head.pos;
        if (head.pos - last_marker <= kWindow) continue;
        std::uint8_t* const bytes = aligned(c.arena + 2 * (head.pos + kSlack));
        if (static_cast<std::size_t>(arena_end - bytes) < kWindow + kTailRoomMin) continue;
        const std::uint16_t* from = c.head + head.pos - kWindow;
        for (std::size_t k = 0; k < kWindow; ++k) bytes[k] = static_cast<std::uint8_t>(from[k]);
        c.tail = bytes;
        tail = {bytes, kWindow, static_cast<std::size_t>(arena_end - bytes), 0};
    }
}

// A chunk after the first: the first candidate block in its range that
// decodes up to the range's end.
void decode_speculative(Chunk& c, std::span<const std::uint8_t> in, InflateState& st) {
    // Blocks are rarely longer than this: past it the search gives up and the
    // range is left to the chunk before.
    const std::uint64_t span_end = c.begin + kSearchBits;
    const std::uint64_t to = std::min<std::uint64_t>({c.end, span_end, std::uint64_t{in.size()} * 8});
    c.found = false;
    for (std::uint64_t from = c.begin; from < to;) {
        const BlockStart candidate = find_block_start(in, from, to);
        if (candidate.bit >= to) return;
        c.stored_start = candidate.stored;
        if (decode_from(c, in, st, candidate.bit, nullptr)) {
            c.found = true;
            return;
        }
        from = candidate.bit + 1;
    }
}

// Whether decoding that reached a block end at `stop` goes on as `next` began.
bool joins(std::span<const std::uint8_t> in, std::uint64_t stop, const Chunk& next) {
    if (!next.found || stop > next.start) return false;
    if (stop == next.start) return true;
    if (!next.stored_start) return false;
    // A stored block whose header starts earlier than the one the search
    // assumed, with its lengths at the same byte.
    BitReader reader(in, stop);
    return reader.take(3) == 0 && (stop + 3 + 7) / 8 == (next.start + 3) / 8;
}

// Symbols to bytes through the window before them. With `strict`, a marker
// for a byte before the stream began fails.
bool resolve(const std::uint16_t* syms, std::size_t n, const Window& before, std::uint8_t* out, bool strict) {
    const std::size_t first_valid = strict ? kWindow - before.valid : 0;
    if (first_valid == 0) {
        // One table for literals and markers alike: no branch per symbol.
        thread_local std::uint8_t table[1u << 16];
        for (unsigned b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(b);
        std::memcpy(table + kMarker, before.bytes, kWindow);
        for (std::size_t i = 0; i < n; ++i) out[i] = table[syms[i]];
        return true;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t s = syms[i];
        if (s >= 256 && std::size_t{s} - kMarker < first_valid) return false;
        out[i] = s < 256 ? static_cast<std::uint8_t>(s) : before.bytes[s - kMarker];
    }
    return true;
}

void close_window(Chunk& c, const Window& before) {
    if (c.tail != nullptr) {
        std::memcpy(c.window.bytes, c.tail + c.tail_len, kWindow);
    } else {
        resolve(c.head + c.head_len, kWindow, before, c.window.bytes, false);
    }
    c.window.valid = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, before.valid + c.size()));
}

enum class SerialEnd : std::uint8_t { Joined, Passed, Final };

// Item k of two lists of `a` and `b` items taken in turn, the first list's
// first, then the rest of the longer one: whether it is of the first list,
// and its index there.
std::pair<bool, std::size_t> in_turn(std::size_t k, std::size_t a, std::size_t b) {
    const std::size_t both = 2 * std::min(a, b);
    if (k < both) return {k % 2 == 0, k / 2};
    return {a > b, k - both + std::min(a, b)};
}

class Driver {
public:
    Driver(std::span<const std::uint8_t> in, const InflateSink& sink, const ParallelInflateOptions& options)
        : in_(in), sink_(sink), options_(options) {}

    Result<InflateOutcome> run() {
        chunk_bits_ = std::uint64_t{chunk_bytes()} * 8;
        const std::uint64_t in_bits = std::uint64_t{in_.size()} * 8;
        count_ = std::max<std::uint64_t>(1, (in_bits + chunk_bits_ - 1) / chunk_bits_);
        const std::size_t batch = options_.batch != 0 ? options_.batch : 2 * pool::concurrency();
        arenas_ = arena_pool().take(static_cast<std::size_t>(std::min<std::uint64_t>(batch, count_)));
        struct Release {
            std::vector<ArenaPool::Arena>& arenas;
            ~Release() { arena_pool().give(arenas); }
        } release{arenas_};
        if (arenas_.empty()) return finish(serial(0, 0, kNoEnd));
        // With two sets of arenas, one batch is decoded while the one before
        // is written out.
        per_batch_ = arenas_.size() >= 2 ? arenas_.size() / 2 : 1;
        std::uint64_t pos = 0;
        for (;;) {
            if (!decoded_ahead_) {
                if (options_.pace) options_.pace();
                set_up(chunks_, pos);
                std::atomic<bool> changed{false};
                pool::for_each_index(chunks_.size(), [&](std::size_t s) {
                    if (!decode_one(chunks_, s, pos, current_)) changed.store(true, std::memory_order_relaxed);
                });
                if (changed.load()) return fail(std::string(kInputChanged));
            }
            decoded_ahead_ = false;
            if (!chunks_[0].found) return fail(inflate_error(chunks_[0].error));
            auto next = consume_batch();
            if (!next) return fail(std::move(next.error()));
            if (!*next) return finish({});
            pos = **next;
        }
    }

private:
    template <class F>
    bool guarded(F&& f) const {
        if (options_.guard == nullptr) {
            f();
            return true;
        }
        return options_.guard([](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }, &f);
    }

    std::size_t chunk_bytes() const {
        if (options_.chunk_bytes != 0) return options_.chunk_bytes;
        const double ratio = options_.size_hint != 0 && !in_.empty()
                                 ? std::max(1.0, double(options_.size_hint) / double(in_.size()))
                                 : 3.0;
        // Smaller chunks for smaller streams, so every thread gets four: the
        // arenas are then used twice, and half as many fresh pages are
        // faulted in (and zeroed) for a stream of under 256 MiB.
        const double target = options_.size_hint != 0
                                  ? std::clamp(double(options_.size_hint) / double(4 * pool::concurrency()),
                                               kMinTargetOutput, kTargetOutput)
                                  : kTargetOutput;
        return std::clamp(static_cast<std::size_t>(target / ratio), kMinChunk, kMaxChunk);
    }

    // Prepares the batch of chunks from the one holding bit `pos`, in the
    // next set of arenas.
    void set_up(std::vector<Chunk>& chunks, std::uint64_t pos) {
        const std::uint64_t first = std::min(count_ - 1, pos / chunk_bits_);
        const std::uint64_t last = std::min<std::uint64_t>(count_, first + per_batch_);
        const std::size_t arena_base = arenas_.size() >= 2 ? set_ * per_batch_ : 0;
        set_ ^= 1;
        chunks.assign(static_cast<std::size_t>(last - first), Chunk{});
        for (std::size_t s = 0; s < chunks.size(); ++s) {
            chunks[s].begin = (first + s) * chunk_bits_;
            chunks[s].end = first + s + 1 == count_ ? kNoEnd : (first + s + 1) * chunk_bits_;
            chunks[s].arena = arenas_[arena_base + s].get();
        }
    }

    // Decodes chunk `s` of a batch: the first from `pos` with `window`, the
    // others from a block start they find. False when the input vanished.
    bool decode_one(std::vector<Chunk>& chunks, std::size_t s, std::uint64_t pos, const Window& window) {
        return guarded([&] {
            InflateState& st = thread_state();
            if (s == 0) {
                chunks[0].found = decode_from(chunks[0], in_, st, pos, &window);
            } else {
                decode_speculative(chunks[s], in_, st);
            }
        });
    }

    // Emits the decoded batch from its first chunk on, joining chunks where
    // they meet and decoding serially where they do not. Gives the bit
    // position the next batch starts at, or nothing once the stream ended.
    Result<std::optional<std::uint64_t>> consume_batch() {
        std::size_t j = 0;
        for (;;) {
            std::size_t m = j;
            while (chunks_[m].how == ChunkEnd::Reached && m + 1 < chunks_.size() &&
                   joins(in_, chunks_[m].stop, chunks_[m + 1])) {
                ++m;
            }
            const bool whole = m + 1 == chunks_.size() && chunks_[m].how == ChunkEnd::Reached;
            if (whole && arenas_.size() >= 2) return emit_and_decode_next(j);
            if (auto emitted = emit(j, m + 1); !emitted) return fail(std::move(emitted.error()));
            const Chunk& last = chunks_[m];
            stop_ = last.stop;
            if (last.how == ChunkEnd::Final) return std::optional<std::uint64_t>();
            if (last.how == ChunkEnd::Reached && m + 1 == chunks_.size()) return std::optional(last.stop);
            auto serial_end = serial(last.stop, m + 1, chunks_.back().end);
            if (!serial_end) return fail(std::move(serial_end.error()));
            if (*serial_end == SerialEnd::Final) return std::optional<std::uint64_t>();
            if (*serial_end == SerialEnd::Passed) return std::optional(stop_);
            j = joined_;
        }
    }

    Result<void> reserve(std::uint64_t n) {
        if (n > options_.limit - offset_) return fail(Error("data longer than the recorded size").wrap("inflate 실패"));
        offset_ += n;
        return {};
    }

    // Emits chunks [from, to), which follow one another from the current window.
    Result<void> emit(std::size_t from, std::size_t to) {
        std::vector<const Window*> before;
        if (auto ok = prepare_emit(from, to, before); !ok) return ok;
        std::vector<std::optional<Error>> errors(to - from);
        pool::for_each_index(to - from, [&](std::size_t k) { emit_one(chunks_[from + k], *before[k], errors[k]); });
        return finish_emit(from, to, errors);
    }

    // Emits the whole batch from chunk `from` while the next batch, from where
    // this one ends, is decoded in the other set of arenas.
    Result<std::optional<std::uint64_t>> emit_and_decode_next(std::size_t from) {
        const std::size_t to = chunks_.size();
        std::vector<const Window*> before;
        if (auto ok = prepare_emit(from, to, before); !ok) return fail(std::move(ok.error()));
        const Chunk& last = chunks_[to - 1];
        stop_ = last.stop;
        if (options_.pace) options_.pace();
        set_up(next_, last.stop);
        std::vector<std::optional<Error>> errors(to - from);
        std::atomic<bool> changed{false};
        // Writes and decodes take turns in the order threads take them: a
        // sink that writes one piece at a time then overlaps the decoding
        // instead of holding every thread in line before any decode starts.
        const std::size_t emits = to - from;
        pool::for_each_index(emits + next_.size(), [&](std::size_t k) {
            const auto [emit, i] = in_turn(k, emits, next_.size());
            if (emit) {
                emit_one(chunks_[from + i], *before[i], errors[i]);
            } else if (!decode_one(next_, i, last.stop, last.window)) {
                changed.store(true, std::memory_order_relaxed);
            }
        });
        if (auto ok = finish_emit(from, to, errors); !ok) return fail(std::move(ok.error()));
        if (changed.load()) return fail(std::string(kInputChanged));
        std::swap(chunks_, next_);
        decoded_ahead_ = true;
        return std::optional(stop_);
    }

    Result<void> prepare_emit(std::size_t from, std::size_t to, std::vector<const Window*>& before) {
        before.resize(to - from);
        const Window* window = &current_;
        for (std::size_t i = from; i < to; ++i) {
            Chunk& c = chunks_[i];
            c.offset = offset_;
            if (auto ok = reserve(c.size()); !ok) return ok;
            close_window(c, *window);
            before[i - from] = window;
            window = &c.window;
        }
        return {};
    }

    void emit_one(Chunk& c, const Window& before, std::optional<Error>& error) {
        std::uint8_t* const head_bytes = c.arena;  // the symbols become bytes in place
        if (c.head_len > 0 && !resolve(c.head + kWindow, c.head_len, before, head_bytes, true)) {
            error = inflate_error("invalid distance too far back");
            return;
        }
        const std::span<const std::uint8_t> parts[2] = {{head_bytes, c.head_len},
                                                        {c.tail != nullptr ? c.tail + kWindow : nullptr, c.tail_len}};
        std::uint32_t crc = 0;
        std::uint64_t at = c.offset;
        for (const auto part : parts) {
            if (part.empty()) continue;
            crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, part.data(), part.size()));
            if (auto ok = sink_(at, part); !ok) {
                error = std::move(ok.error());
                return;
            }
            at += part.size();
        }
        c.crc = crc;
    }

    Result<void> finish_emit(std::size_t from, std::size_t to, std::vector<std::optional<Error>>& errors) {
        for (auto& error : errors) {
            if (error) return fail(std::move(*error));
        }
        for (std::size_t i = from; i < to; ++i) {
            crc_ = static_cast<std::uint32_t>(
                crc32_combine(crc_, chunks_[i].crc, static_cast<z_off_t>(chunks_[i].size())));
        }
        current_ = chunks_[to - 1].window;
        return {};
    }

    // Decodes serially from the block at `pos` with the current window until a
    // block end where chunk [first, size) begins (joined_ tells which), a block
    // end at or past `pass_at`, or the end of the stream.
    Result<SerialEnd> serial(std::uint64_t pos, std::size_t first, std::uint64_t pass_at) {
        if (!serial_buffer_) serial_buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kWindow + kSerialBuffer);
        std::uint8_t* const buf = serial_buffer_.get();
        std::memcpy(buf, current_.bytes, kWindow);
        std::size_t valid = current_.valid;
        Output<std::uint8_t> out{buf, kWindow, kWindow + kSerialBuffer, kWindow - valid};
        InflateState& st = thread_state();
        st.phase = InflateState::Phase::Header;
        st.final_block = false;
        BitReader reader(in_, pos);
        std::size_t next = first;
        const auto flush = [&]() -> Result<void> {
            const std::size_t n = out.pos - kWindow;
            const std::uint64_t at = offset_;
            if (options_.pace) options_.pace();
            if (auto ok = reserve(n); !ok) return ok;
            if (auto ok = sink_(at, {buf + kWindow, n}); !ok) return ok;
            crc_ = static_cast<std::uint32_t>(libdeflate_crc32(crc_, buf + kWindow, n));
            valid = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, valid + n));
            std::memmove(buf, buf + out.pos - kWindow, kWindow);
            out.pos = kWindow;
            out.history_start = kWindow - valid;
            return {};
        };
        for (;;) {
            Stop r = Stop::Error;
            if (!guarded([&] { r = inflate_run(st, reader, out); })) return fail(std::string(kInputChanged));
            if (r == Stop::Error) return fail(inflate_error(st.error));
            if (r == Stop::Room) {
                if (auto ok = flush(); !ok) return fail(std::move(ok.error()));
                continue;
            }
            stop_ = reader.position();
            while (next < chunks_.size() && (!chunks_[next].found || chunks_[next].start < stop_)) ++next;
            const bool joined = next < chunks_.size() && joins(in_, stop_, chunks_[next]);
            if (r != Stop::StreamEnd && !joined && stop_ < pass_at) continue;
            if (auto ok = flush(); !ok) return fail(std::move(ok.error()));
            std::memcpy(current_.bytes, buf, kWindow);
            current_.valid = valid;
            joined_ = next;
            if (r == Stop::StreamEnd) return SerialEnd::Final;
            return joined ? SerialEnd::Joined : SerialEnd::Passed;
        }
    }

    Result<InflateOutcome> finish(const Result<SerialEnd>& end) {
        if (!end) return fail(end.error());
        return InflateOutcome{offset_, crc_, (stop_ + 7) / 8};
    }

    std::span<const std::uint8_t> in_;
    const InflateSink& sink_;
    const ParallelInflateOptions& options_;
    std::vector<ArenaPool::Arena> arenas_;
    std::vector<Chunk> chunks_;
    std::vector<Chunk> next_;  // the batch decoded while chunks_ is written out
    std::uint64_t chunk_bits_ = 0;
    std::uint64_t count_ = 0;
    std::size_t per_batch_ = 1;
    unsigned set_ = 0;  // the set of arenas the next batch takes
    bool decoded_ahead_ = false;
    std::unique_ptr<std::uint8_t[]> serial_buffer_;
    Window current_;
    std::uint64_t offset_ = 0;
    std::uint32_t crc_ = 0;
    std::uint64_t stop_ = 0;
    std::size_t joined_ = 0;
};

}  // namespace

BlockStart find_block_start(std::span<const std::uint8_t> in, std::uint64_t from, std::uint64_t to) {
    InflateState& scratch = thread_state();
    const std::uint8_t* const data = in.data();
    // The header's fixed fields and its code-length code take up to 74 bits;
    // candidates are read 64 bits at a time, so the last 16 bytes are left out.
    const std::uint64_t last = in.size() >= 16 ? std::min<std::uint64_t>(to, (in.size() - 16) * 8) : 0;
    for (std::uint64_t pos = from; pos < last; ++pos) {
        std::uint64_t word;
        std::memcpy(&word, data + pos / 8, 8);
        word >>= pos % 8;
        if (pos % 8 == 5 && (word & 7) == 0) {
            // Three zero bits end a byte: a stored block's LEN and NLEN may follow.
            const std::uint8_t* lengths = data + pos / 8 + 1;
            if ((lengths[0] ^ lengths[2]) == 0xFF && (lengths[1] ^ lengths[3]) == 0xFF) return {pos, true};
        }
        // Not final, dynamic Huffman, at most 286 length and 30 distance codes.
        if ((word & 7) != 4 || ((word >> 3) & 31) > 29 || ((word >> 8) & 31) > 29) continue;
        const unsigned lengths = static_cast<unsigned>((word >> 13) & 15) + 4;
        std::uint64_t pre;
        std::memcpy(&pre, data + (pos + 17) / 8, 8);
        pre >>= (pos + 17) % 8;
        unsigned kraft = 0;
        for (unsigned i = 0; i < lengths; ++i, pre >>= 3) {
            const unsigned len = static_cast<unsigned>(pre & 7);
            if (len != 0) kraft += 128u >> len;
        }
        if (kraft != 128) continue;
        BitReader reader(in, pos + 3);
        if (read_dynamic_header(scratch, reader)) return {pos, false};
    }
    return {to, false};
}

LentBuffer LentBuffer::borrow() {
    std::vector<ArenaPool::Arena> arenas = arena_pool().take(1);
    LentBuffer lent;
    if (arenas.empty()) {
        arena_pool().give(arenas);  // ends the use that take() counted
        return lent;
    }
    lent.data_ = arenas.front().release();
    lent.size_ = kArenaBytes;
    return lent;
}

LentBuffer::LentBuffer(LentBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LentBuffer& LentBuffer::operator=(LentBuffer&& other) noexcept {
    if (this != &other) {
        this->~LentBuffer();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

LentBuffer::~LentBuffer() {
    if (data_ == nullptr) return;
    std::vector<ArenaPool::Arena> arenas;
    arenas.emplace_back(data_);
    arena_pool().give(arenas);
}

KeepBuffers::KeepBuffers() { arena_pool().hold(); }

KeepBuffers::~KeepBuffers() { arena_pool().release(); }

void KeepBuffers::trim(std::size_t spare) const { arena_pool().trim(spare); }

Result<InflateOutcome> parallel_inflate(std::span<const std::uint8_t> in, const InflateSink& sink,
                                        const ParallelInflateOptions& options) {
    return Driver(in, sink, options).run();
}

Result<std::uint32_t> parallel_inflate_into(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                            ParallelInflateOptions options) {
    options.limit = out.size();
    if (options.size_hint == 0) options.size_hint = out.size();
    const InflateSink copy = [out](std::uint64_t offset, std::span<const std::uint8_t> bytes) -> Result<void> {
        std::memcpy(out.data() + offset, bytes.data(), bytes.size());
        return {};
    };
    auto outcome = parallel_inflate(in, copy, options);
    if (!outcome) return fail(std::move(outcome.error()));
    if (outcome->size != out.size()) return fail(Error("data shorter than the recorded size").wrap("inflate 실패"));
    return outcome->crc;
}

}  // namespace korvan::codecs
