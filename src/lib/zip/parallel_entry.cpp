/*
 * Decodes one large entry with the parallel decoder under the map guard, capping output at the
 * recorded size, and reports a size mismatch as the same wrapped inflate error the serial paths
 * give.
 */
#include "lib/zip/parallel_entry.hpp"

#include "lib/common/map_guard.hpp"

namespace korvan::zip {

Result<codecs::InflateOutcome> inflate_entry_parallel(Bytes data, std::uint64_t size, const codecs::InflateSink& sink) {
    codecs::ParallelInflateOptions options;
    options.size_hint = size;
    options.limit = size;
    options.guard = &run_guarded;
    Result<codecs::InflateOutcome> outcome = fail("inflate 실패");
    if (!guarded([&] { outcome = codecs::parallel_inflate(data, sink, options); })) return archive_changed();
    if (outcome && outcome->size != size) {
        return fail(Error("data shorter than the recorded size").wrap("inflate 실패"));
    }
    return outcome;
}

}  // namespace korvan::zip
