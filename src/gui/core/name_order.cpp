/*
 * Builds the display order of named rows. Each name is lower-cased once into one shared text
 * buffer: ASCII by hand, anything else through ICU's root locale. A Key records the name's head,
 * span, row number and group. sorted() orders the keys by group, head, full bytes and row, and
 * returns the row numbers. OrderCheck lowers names the same way to test whether rows already
 * arrive in that order.
 */
#include "gui/core/name_order.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "lib/common/pool_sort.hpp"

namespace korvan {
namespace {

// Below this many rows a parallel sort costs more than it saves.
constexpr std::size_t kParallelSortRows = 50'000;

// Only bytes below 0x80 count; any UTF-8 lead or continuation byte sends the text through ICU
// instead.
bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lower_ascii_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

template <class Text>
void append_unicode_lower(Text& out, std::string_view text) {
    if (is_ascii(text)) {
        for (char c : text) out.push_back(lower_ascii_char(c));
        return;
    }
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale applies no language-specific casing rules, so the result is the same
    // whatever the user's language.
    wide.toLower(icu::Locale::getRoot());
    std::string lowered;
    wide.toUTF8String(lowered);
    out.insert(out.end(), lowered.begin(), lowered.end());
}

// The first eight key bytes as a big-endian number, zero-padded: comparing
// two heads orders as comparing those bytes, so most comparisons end there.
std::uint64_t head_of(std::string_view key) {
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // Short keys are padded with zero bytes: "ab" gives 0x6162000000000000, which sorts before
        // "abc" (0x6162630000000000).
        head = (head << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    }
    return head;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_unicode_lower(out, text);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower_ascii_char(c);
    return out;
}

NameOrder::NameOrder(std::size_t expected_rows) {
    keys_.reserve(expected_rows);  // only the pages used are touched
    // This sizes for about sixteen lowered bytes per row; longer names only make the buffer grow.
    text_.reserve(expected_rows * 16);
}

bool OrderCheck::add(std::string_view name, std::uint8_t group) {
    current_.clear();
    append_unicode_lower(current_, name);
    // A higher group is always in order and a lower one never is; within a group, equal names
    // pass, which matches the row tie-break in sorted().
    const bool after = first_ || group > group_ || (group == group_ && current_ >= previous_);
    // Swapping keeps both buffers' capacity for the next name.
    std::swap(previous_, current_);
    group_ = group;
    first_ = false;
    return after;
}

void NameOrder::add(std::string_view name, std::uint8_t group) {
    const std::size_t offset = text_.size();
    append_unicode_lower(text_, name);
    const std::string_view key(text_.data() + offset, text_.size() - offset);
    keys_.push_back({head_of(key), static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(key.size()),
                     static_cast<std::uint32_t>(keys_.size()), group});
}

// It is callable only on an rvalue, since the keys are reordered in place and the object is used
// up.
BigVector<std::uint32_t> NameOrder::sorted() && {
    const char* text = text_.data();
    const auto before = [text](const Key& a, const Key& b) {
        if (a.group != b.group) return a.group < b.group;
        if (a.head != b.head) return a.head < b.head;
        const std::string_view ka(text + a.offset, a.length), kb(text + b.offset, b.length);
        if (const int c = ka.compare(kb); c != 0) return c < 0;
        return a.row < b.row;
    };
    if (keys_.size() >= kParallelSortRows) {
        pool::sort(keys_.begin(), keys_.end(), before);
    } else {
        std::sort(keys_.begin(), keys_.end(), before);
    }
    BigVector<std::uint32_t> order(keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) order[i] = keys_[i].row;
    return order;
}

}  // namespace korvan
