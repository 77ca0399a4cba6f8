#include "gui/preview/text_cut.hpp"

#include "gui/core/size_text.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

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

}  // namespace korvan
