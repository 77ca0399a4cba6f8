#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "lib/codecs/encoder.hpp"
#include "lib/pool.hpp"

namespace korvan::codecs {
namespace {

constexpr std::size_t kChunkScratch = 32 * 1024;

struct ZStream {
    z_stream s{};
    bool live = false;
    ~ZStream() {
        if (live) deflateEnd(&s);
    }
};

}  // namespace

Result<std::vector<std::uint8_t>> deflate_chunk(ByteSpan data, std::optional<ByteSpan> dictionary, int level,
                                                bool is_last) {
    ZStream z;
    if (deflateInit2(&z.s, std::clamp(level, 0, 9), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return fail("deflate 압축 실패");
    }
    z.live = true;
    if (dictionary && !dictionary->empty()) {
        if (deflateSetDictionary(&z.s, dictionary->data(), static_cast<uInt>(dictionary->size())) != Z_OK) {
            return fail("deflate dictionary 설정 실패: " + std::string(z.s.msg ? z.s.msg : "invalid dictionary"));
        }
    }
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + 256);
    std::array<std::uint8_t, kChunkScratch> scratch{};
    auto pump = [&](int flush) {
        z.s.next_out = scratch.data();
        z.s.avail_out = static_cast<uInt>(scratch.size());
        const int rc = deflate(&z.s, flush);
        out.insert(out.end(), scratch.data(), scratch.data() + (scratch.size() - z.s.avail_out));
        return rc;
    };
    z.s.next_in = const_cast<Bytef*>(data.data());
    z.s.avail_in = static_cast<uInt>(data.size());
    while (z.s.avail_in > 0) {
        if (pump(Z_NO_FLUSH) == Z_STREAM_ERROR) return fail("deflate 압축 실패");
    }
    const int flush = is_last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        const std::size_t before = out.size();
        const int rc = pump(flush);
        if (rc == Z_STREAM_ERROR) return fail("deflate flush 실패");
        // A sync flush is complete once deflate leaves output space unused.
        if (rc != Z_OK || out.size() == before || z.s.avail_out != 0) break;
    }
    return out;
}

Result<std::vector<std::vector<std::uint8_t>>> deflate_chunks_parallel(ByteSpan data,
                                                                       std::span<const DeflateChunk> chunks,
                                                                       int level) {
    std::vector<std::vector<std::uint8_t>> outputs(chunks.size());
    std::atomic<bool> stop{false};
    std::mutex error_lock;
    std::optional<Error> first_error;
    pool::for_each_index(chunks.size(), [&](std::size_t i) {
        if (stop.load(std::memory_order_relaxed)) return;
        const DeflateChunk& c = chunks[i];
        std::optional<ByteSpan> dictionary;
        if (c.dictionary_start < c.start) dictionary = data.subspan(c.dictionary_start, c.start - c.dictionary_start);
        auto out = deflate_chunk(data.subspan(c.start, c.end - c.start), dictionary, level, c.is_last);
        if (!out) {
            std::lock_guard lock(error_lock);
            if (!first_error) first_error = std::move(out.error());
            stop = true;
            return;
        }
        outputs[i] = std::move(*out);
    });
    if (first_error) return fail(std::move(*first_error));
    return outputs;
}

}  // namespace korvan::codecs
