/*
 * Decodes the single folder that an encoded 7z header is packed in. decode_header_folder refuses
 * AES anywhere in the coder chain, and any chain other than one coder with one packed stream.
 * decode_coder then picks a plain copy or liblzma raw decoding by the coder's method. The output
 * must be exactly the folder's unpack size, and it is checked against the folder's CRC when one is
 * stored.
 */
#include "lib/sevenz/sevenz_decode.hpp"

#include <libdeflate.h>
#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "lib/sevenz/sevenz_methods.hpp"

namespace korvan::sevenz {

namespace {

constexpr std::size_t kChunk = std::size_t(1) << 20;

struct FreeOptions {
    // Frees the options lzma_properties_decode allocates; with a null allocator liblzma allocates
    // them with malloc.
    void operator()(void* options) const { std::free(options); }
};

struct LzmaStream {
    lzma_stream stream = LZMA_STREAM_INIT;
    // Ends the stream on every return path, including the early failures below.
    ~LzmaStream() { lzma_end(&stream); }
};

Result<std::vector<std::uint8_t>> decode_lzma(lzma_vli filter_id, const Coder& coder,
                                              std::span<const std::uint8_t> packed, std::uint64_t size) {
    // A chain of one filter, terminated by LZMA_VLI_UNKNOWN as liblzma requires.
    lzma_filter filters[2] = {{filter_id, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, coder.properties.data(), coder.properties.size()) != LZMA_OK) {
        return fail("bad LZMA coder properties");
    }
    // Ownership is taken right after decoding succeeds, so every later return frees the options.
    std::unique_ptr<void, FreeOptions> options(filters[0].options);
    // The dictionary never needs to exceed the output; a hostile size must not become an allocation.
    auto* lzma_options = static_cast<lzma_options_lzma*>(filters[0].options);
    // The dictionary is cut to the output size but never below liblzma's minimum. An output of 100
    // MiB with a recorded 1 GiB dictionary decodes with a 100 MiB one. The cast is safe because it
    // only runs when the cap is below the existing 32-bit size.
    const std::uint64_t dict_cap = std::max<std::uint64_t>(size, LZMA_DICT_SIZE_MIN);
    if (lzma_options->dict_size > dict_cap) lzma_options->dict_size = static_cast<std::uint32_t>(dict_cap);

    LzmaStream lzma;
    if (lzma_raw_decoder(&lzma.stream, filters) != LZMA_OK) return fail("LZMA decoder cannot be set up");
    lzma.stream.next_in = packed.data();
    lzma.stream.avail_in = packed.size();
    // Reserved whole (the size is bounded above), so growing never copies and
    // no freed, doubled buffer is left in the heap; pages count only once written.
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(size));
    while (out.size() < size) {
        const std::size_t old = out.size();
        // Each pass gives the decoder at most kChunk bytes of fresh room.
        out.resize(old + static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - old)));
        lzma.stream.next_out = out.data() + old;
        lzma.stream.avail_out = out.size() - old;
        const lzma_ret ret = lzma_code(&lzma.stream, LZMA_FINISH);
        // Shrinks by whatever room the decoder left unused.
        out.resize(out.size() - lzma.stream.avail_out);
        if (ret == LZMA_STREAM_END) break;
        if (ret != LZMA_OK) return fail("header data does not decode");
        // LZMA_OK with no new output means the input ran out before the size was reached.
        if (out.size() == old) return fail("header data ends early");
    }
    // A stream that ends before the folder's unpack size is reached fails the same way.
    if (out.size() != size) return fail("header data ends early");
    return out;
}

Result<std::vector<std::uint8_t>> decode_coder(const Folder& folder, std::span<const std::uint8_t> packed) {
    const Coder& coder = folder.coders.front();
    const std::uint64_t size = folder.unpack_size();
    switch (method_of(coder.id)) {
        case Method::Copy:
            // A stored header must be exactly the folder's unpack size.
            if (packed.size() != size) return fail("stored header size does not match");
            return std::vector<std::uint8_t>(packed.begin(), packed.end());
        case Method::Lzma: return decode_lzma(LZMA_FILTER_LZMA1, coder, packed, size);
        case Method::Lzma2: return decode_lzma(LZMA_FILTER_LZMA2, coder, packed, size);
        default: return fail("the header's coder " + method_name(coder) + " is not supported");
    }
}

bool is_encrypted(const Folder& folder) {
    return std::ranges::any_of(folder.coders, [](const Coder& c) { return method_of(c.id) == Method::Aes; });
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_header_folder(const Folder& folder, std::span<const std::uint8_t> packed) {
    if (is_encrypted(folder)) return fail("the header is encrypted");
    if (folder.coders.size() != 1 || folder.pack_stream_count != 1) return fail("unsupported header coder chain");
    SEVENZ_TRY(out, decode_coder(folder, packed));
    // The CRC is checked only when the folder stores one.
    if (folder.crc32 && libdeflate_crc32(0, out.data(), out.size()) != *folder.crc32) {
        return fail("header CRC mismatch");
    }
    return out;
}

}  // namespace korvan::sevenz
