// The text a preview shows of a file or entry: its start, cut on a character
// boundary, with a note saying how much was left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvan {

// Bytes of a source turned into preview text at most.
inline constexpr std::uint64_t kPreviewTextSource = std::uint64_t(20) << 20;
// Bytes of text shown before the cut.
inline constexpr std::size_t kPreviewTextShown = 50'000;
// Bytes of the source that decide the preview text: a byte becomes at least
// one byte of text, so what lies past these is never shown.
inline constexpr std::size_t kPreviewTextDeciding = kPreviewTextShown + 8;

// `data`: the source's first bytes, all of them or at least kPreviewTextDeciding;
// `source_size`: the whole source's size. Invalid UTF-8 becomes U+FFFD; a text
// over 50,000 bytes is cut with "..." and "[Truncated at 50000 chars]", or,
// for a source over 20 MiB, "[Showing first 20MB of {size}]".
std::string preview_text_content(std::string_view data, std::uint64_t source_size);

// Whether `text` holds a control byte that `with_control_marks` would change.
bool holds_control_bytes(std::string_view text);
// `text` as the preview draws it: each control byte (C0 and DEL) as its
// visible picture, U+2400 to U+2421, so a NUL neither ends the drawn text nor
// vanishes. Tabs, line feeds and the CR of a CR LF stay as the layout they are.
std::string with_control_marks(std::string_view text);

}  // namespace korvan
