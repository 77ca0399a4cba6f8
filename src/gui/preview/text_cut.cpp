#include "gui/preview/text_cut.hpp"

#include "gui/core/size_text.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte at `at` is a control byte the text view would drop or stop at.
bool needs_mark(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\t' || c == '\n') return false;
    if (c == '\r') return at + 1 >= text.size() || text[at + 1] != '\n';
    return c < 0x20 || c == 0x7F;
}

}  // namespace

std::string preview_text_content(std::string_view data, std::uint64_t source_size) {
    // Only the deciding bytes are converted: the text they give begins exactly
    // as the whole source's text does, far past the cut.
    const bool longer = data.size() > kPreviewTextDeciding;
    std::string text = lossy_utf8(data.substr(0, kPreviewTextDeciding));
    if (!longer && text.size() <= kPreviewTextShown) return text;
    std::size_t cut = kPreviewTextShown;
    while (cut > 0 && is_continuation(text[cut])) --cut;
    text.resize(cut);
    text += "...";
    if (source_size > kPreviewTextSource) {
        text += "\n\n[Showing first 20MB of " + byte_size_text(source_size) + "]";
    } else {
        text += "\n\n[Truncated at " + std::to_string(kPreviewTextShown) + " chars]";
    }
    return text;
}

bool holds_control_bytes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (needs_mark(text, i)) return true;
    }
    return false;
}

std::string with_control_marks(std::string_view text) {
    std::string marked;
    marked.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!needs_mark(text, i)) {
            marked += text[i];
            continue;
        }
        // U+2400 + c, and U+2421 for DEL: three bytes E2 90 xx.
        const auto c = static_cast<unsigned char>(text[i]);
        marked += "\xE2\x90";
        marked += static_cast<char>(0x80 + (c == 0x7F ? 0x21 : c));
    }
    return marked;
}

}  // namespace korvan
