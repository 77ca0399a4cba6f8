// The preview's text cut on hostile bytes. Inputs are a few kilobytes and the
// cut lies at 50,000 bytes, so the input describes a longer source:
//   [0-1] how far the source's length lies from the bytes that decide the cut
//         (-256 to +255; with [2] bit 7 clear the input is the source as is);
//   [2]   bit 6: a whole source over 20 MiB, of the size in [3-10];
//   the rest, split in half: a filler repeated, then a tail ending the source,
//   so the bytes around the cut are the fuzzer's.
//
// What the cut promises: valid UTF-8; a text that fits is the whole source's
// text; a longer one is that text's start, cut on a character boundary at
// most 50,000 bytes in and at most 3 bytes short of it, then "..." and the
// note the source's size calls for.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "gui/core/size_text.hpp"
#include "gui/preview/text_cut.hpp"
#include "lib/common/utf8.hpp"

namespace {

[[noreturn]] void broken() { __builtin_trap(); }

std::string source_from(korvan::fuzz::Bytes rest, bool stretch, int shift) {
    const std::string_view bytes(reinterpret_cast<const char*>(rest.data()), rest.size());
    if (!stretch) return std::string(bytes);
    const std::string_view filler = bytes.substr(0, bytes.size() / 2);
    const std::string_view tail = bytes.substr(bytes.size() / 2);
    const std::size_t length = std::max<std::size_t>(tail.size(), korvan::kPreviewTextDeciding + shift);
    std::string source(filler.empty() ? std::string_view("a") : filler);
    while (source.size() + tail.size() < length) source += source;
    source.resize(length - tail.size());
    source.append(tail);
    return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvan;
    if (size < 11) return 0;
    const int shift = static_cast<int>(data[0] | (data[1] & 1) << 8) - 256;
    const bool stretch = data[2] & 0x80;
    const std::string source = source_from({data + 11, size - 11}, stretch, shift);

    // The caller passes every byte of a short source, and at least the
    // deciding bytes of a longer one.
    std::uint64_t source_size = source.size();
    if ((data[2] & 0x40) && source.size() >= kPreviewTextDeciding) {
        std::uint64_t claimed;
        std::memcpy(&claimed, data + 3, sizeof claimed);
        source_size = std::max<std::uint64_t>(claimed, kPreviewTextSource + 1);
    }
    const std::string text = preview_text_content(source, source_size);

    if (!is_valid_utf8(text)) broken();
    const std::string whole = lossy_utf8(source);
    if (whole.size() <= kPreviewTextShown) {
        if (text != whole) broken();
        return 0;
    }
    const std::string note = source_size > kPreviewTextSource
                                 ? "...\n\n[Showing first 20MB of " + byte_size_text(source_size) + "]"
                                 : "...\n\n[Truncated at 50000 chars]";
    if (text.size() < note.size() || !text.ends_with(note)) broken();
    const std::size_t shown = text.size() - note.size();
    if (shown > kPreviewTextShown || shown + 3 < kPreviewTextShown) broken();
    if (whole.compare(0, shown, text, 0, shown) != 0) broken();
    if ((static_cast<unsigned char>(whole[shown]) & 0xC0) == 0x80) broken();  // inside a character
    return 0;
}
