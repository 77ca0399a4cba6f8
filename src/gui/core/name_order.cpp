#include "gui/core/name_order.hpp"

#include <oneapi/tbb/parallel_sort.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "lib/pool.hpp"

namespace korvan {
namespace {

// Below this many rows a parallel sort costs more than it saves.
constexpr std::size_t kParallelSortRows = 50'000;

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lower_ascii_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void append_unicode_lower(std::string& out, std::string_view text) {
    if (is_ascii(text)) {
        for (char c : text) out += lower_ascii_char(c);
        return;
    }
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    wide.toLower(icu::Locale::getRoot());
    wide.toUTF8String(out);
}

// The first eight key bytes as a big-endian number, zero-padded: comparing
// two heads orders as comparing those bytes, so most comparisons end there.
std::uint64_t head_of(std::string_view key) {
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        head = (head << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    }
    return head;
}

struct SortKey {
    std::uint64_t head = 0;
    std::size_t offset = 0;  // into the key text
    std::uint32_t length = 0;
    std::uint8_t group = 0;
    std::size_t position = 0;
};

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

std::vector<std::size_t> name_order(std::span<const NamedRow> rows) {
    std::string text;
    std::vector<SortKey> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t offset = text.size();
        append_unicode_lower(text, rows[i].name);
        const std::string_view key = std::string_view(text).substr(offset);
        keys[i] = {head_of(key), offset, static_cast<std::uint32_t>(key.size()), rows[i].group, i};
    }
    const auto before = [&text](const SortKey& a, const SortKey& b) {
        if (a.group != b.group) return a.group < b.group;
        if (a.head != b.head) return a.head < b.head;
        const std::string_view ka(text.data() + a.offset, a.length), kb(text.data() + b.offset, b.length);
        if (const int c = ka.compare(kb); c != 0) return c < 0;
        return a.position < b.position;
    };
    if (keys.size() >= kParallelSortRows) {
        pool::arena().execute([&] { tbb::parallel_sort(keys.begin(), keys.end(), before); });
    } else {
        std::sort(keys.begin(), keys.end(), before);
    }
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].position;
    return order;
}

}  // namespace korvan
