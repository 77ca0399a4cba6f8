/*
 * Decodes an entire raw-deflate stream in one call into an output span that must match the decoded
 * size exactly. It uses libdeflate with one decompressor kept per thread.
 */
#include <libdeflate.h>

#include <memory>

#include "lib/codecs/decoder.hpp"

namespace korvan::codecs {
namespace {

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One decompressor per thread, kept for the thread's life: they are reused by
// every entry that thread inflates.
libdeflate_decompressor* thread_decompressor() {
    // thread_local runs the allocation once per thread. The deleter frees the decompressor when
    // the thread exits.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    return decompressor.get();
}

}  // namespace

Result<void> inflate_whole(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    libdeflate_decompressor* d = thread_decompressor();
    if (d == nullptr) return fail("inflate 실패");
    // Passing null for the actual output size makes libdeflate require the data to fill out
    // exactly. It reports SHORT_OUTPUT when the data ends early and INSUFFICIENT_SPACE when it
    // runs longer.
    const libdeflate_result rc = libdeflate_deflate_decompress(d, in.data(), in.size(), out.data(), out.size(), nullptr);
    switch (rc) {
        case LIBDEFLATE_SUCCESS: return {};
        case LIBDEFLATE_SHORT_OUTPUT: return fail(Error("data shorter than the recorded size").wrap("inflate 실패"));
        case LIBDEFLATE_INSUFFICIENT_SPACE: return fail(Error("data longer than the recorded size").wrap("inflate 실패"));
        default: return fail(Error("bad deflate data").wrap("inflate 실패"));
    }
}

}  // namespace korvan::codecs
