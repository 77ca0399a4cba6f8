#include "gui/core/archive_view.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "gui/core/name_order.hpp"

namespace korvan {
namespace {

constexpr std::array<std::string_view, 5> kArchiveSuffixes{".tar.gz", ".tar.xz", ".tar.bz2", ".tar.zst", ".tgz"};
constexpr std::array<std::string_view, 8> kArchiveExtensions{"zip", "7z", "rar", "tar", "gz", "xz", "bz2", "zst"};

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::string_view name_of(const EntryInfo& entry) { return entry.name; }

// One folder path of the level (without its last "/"): whether its row was
// made, and the known sizes of the files below it.
struct FolderSlot {
    std::uint64_t sum = 0;
    bool shown = false;
};

// Folder paths of one level, keyed by the path without its final "/" (always
// a part of some entry's name). Entries of one folder usually follow each
// other, so the last key found is tried first.
class FolderSlots {
public:
    FolderSlot& at(std::string_view key) {
        if (last_ != nullptr && key == last_key_) return *last_;
        last_key_ = key;
        last_ = &slots_[key];
        return *last_;
    }

private:
    std::unordered_map<std::string_view, FolderSlot> slots_;  // node-based: references stay valid
    std::string_view last_key_;
    FolderSlot* last_ = nullptr;
};

std::size_t without_trailing_slashes(std::string_view text) {
    std::size_t length = text.size();
    while (length > 0 && text[length - 1] == '/') --length;
    return length;
}

}  // namespace

bool entry_matches_search(std::string_view name, std::string_view query) {
    if (query.empty()) return true;
    if (name.size() < query.size()) return false;
    const char first = query.front();
    const std::size_t last_start = name.size() - query.size();
    for (std::size_t i = 0; i <= last_start; ++i) {
        if (lower_ascii(name[i]) != first) continue;
        std::size_t j = 1;
        while (j < query.size() && lower_ascii(name[i + j]) == query[j]) ++j;
        if (j == query.size()) return true;
    }
    return false;
}

bool is_archive_ext(std::string_view name) {
    const std::string lowered = unicode_lower(name);
    const std::string_view text = lowered;
    if (std::ranges::any_of(kArchiveSuffixes, [&](std::string_view s) { return text.ends_with(s); })) return true;
    const std::string_view trimmed = text.substr(0, without_trailing_slashes(text));
    const std::size_t slash = trimmed.rfind('/');
    const std::string_view component = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (component == "..") return false;
    const std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = component.substr(dot + 1);
    return std::ranges::find(kArchiveExtensions, extension) != kArchiveExtensions.end();
}

ArchiveBrowseItem ArchiveRows::item(std::size_t row) const {
    const BrowseRow& r = rows_[row];
    const EntryInfo& entry = (*entries_)[r.entry];
    std::string display = entry.name.substr(r.name_begin, r.name_length);
    switch (r.kind) {
        case BrowseRow::Kind::MadeUpFolder:
            return {r.folder_size == 0 ? std::nullopt : std::optional(r.folder_size), std::nullopt, std::move(display),
                    entry.name.substr(0, r.name_begin + r.name_length + 1), std::nullopt, kNoEntryIndex, std::nullopt,
                    true};
        case BrowseRow::Kind::FolderEntry:
            return {entry.size,  entry.compressed_size, std::move(display),
                    entry.name.ends_with('/') ? entry.name : entry.name + "/",
                    entry.method, entry.index, entry.modified, true};
        case BrowseRow::Kind::Entry:
            break;
    }
    return {entry.size, entry.compressed_size, std::move(display), entry.name, entry.method, entry.index, entry.modified,
            entry.is_dir};
}

bool ArchiveRows::is_dir(std::size_t row) const {
    const BrowseRow& r = rows_[row];
    return r.kind != BrowseRow::Kind::Entry || (*entries_)[r.entry].is_dir;
}

std::size_t ArchiveRows::entry_index(std::size_t row) const {
    const BrowseRow& r = rows_[row];
    return r.kind == BrowseRow::Kind::MadeUpFolder ? kNoEntryIndex : (*entries_)[r.entry].index;
}

std::optional<std::size_t> ArchiveRows::row_of_entry(std::size_t index) const {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].kind != BrowseRow::Kind::MadeUpFolder && (*entries_)[rows_[row].entry].index == index) return row;
    }
    return std::nullopt;
}

ArchiveRows browse_rows(const std::vector<EntryInfo>& entries, std::string_view prefix) {
    std::vector<BrowseRow> rows;
    std::vector<FolderSlot*> made_up;  // the slot of each made-up row, in row order
    FolderSlots folders;
    const auto begin = static_cast<std::uint32_t>(prefix.size());
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const EntryInfo& entry = entries[position];
        const std::string_view name = name_of(entry);
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        const std::size_t first_slash = rest.find('/');
        if (first_slash != std::string_view::npos && !entry.is_dir && entry.size) {
            FolderSlot& slot = folders.at(name.substr(0, prefix.size() + first_slash));
            slot.sum = saturating_add(slot.sum, *entry.size);
        }
        const std::size_t shown = without_trailing_slashes(rest);
        if (shown == 0) continue;
        if (first_slash < shown) {
            FolderSlot& slot = folders.at(name.substr(0, prefix.size() + first_slash));
            if (slot.shown) continue;
            slot.shown = true;
            made_up.push_back(&slot);
            rows.push_back({position, 0, begin, static_cast<std::uint32_t>(first_slash), BrowseRow::Kind::MadeUpFolder});
        } else if (entry.is_dir) {
            FolderSlot& slot = folders.at(name.ends_with('/') ? name.substr(0, name.size() - 1) : name);
            if (slot.shown) continue;
            slot.shown = true;
            rows.push_back({position, 0, begin, static_cast<std::uint32_t>(shown), BrowseRow::Kind::FolderEntry});
        } else {
            rows.push_back({position, 0, begin, static_cast<std::uint32_t>(shown), BrowseRow::Kind::Entry});
        }
    }
    std::size_t next_made_up = 0;
    std::vector<NamedRow> named;
    named.reserve(rows.size());
    for (BrowseRow& row : rows) {
        if (row.kind == BrowseRow::Kind::MadeUpFolder) row.folder_size = made_up[next_made_up++]->sum;
        const std::string_view name = name_of(entries[row.entry]).substr(row.name_begin, row.name_length);
        named.push_back({name, row.kind == BrowseRow::Kind::Entry ? std::uint8_t(1) : std::uint8_t(0)});
    }
    std::vector<BrowseRow> ordered;
    ordered.reserve(rows.size());
    for (std::size_t position : name_order(named)) ordered.push_back(rows[position]);
    return ArchiveRows(&entries, std::move(ordered));
}

ArchiveRows search_rows(const std::vector<EntryInfo>& entries, std::string_view query) {
    std::vector<BrowseRow> rows;
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const std::string_view name = name_of(entries[position]);
        if (!entry_matches_search(name, query)) continue;
        rows.push_back({position, 0, 0, static_cast<std::uint32_t>(name.size()), BrowseRow::Kind::Entry});
    }
    return ArchiveRows(&entries, std::move(rows));
}

std::vector<ArchiveBrowseItem> compute_archive_browse_items(const std::vector<EntryInfo>& entries,
                                                            std::string_view prefix) {
    const ArchiveRows rows = browse_rows(entries, prefix);
    std::vector<ArchiveBrowseItem> items;
    items.reserve(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) items.push_back(rows.item(row));
    return items;
}

namespace {

// The search result for `inputs`, narrowed from the last one when the new
// query contains the old: every name holding the new query holds the old.
ArchiveRows search_from(const ArchiveRowsCache& cache, const std::vector<EntryInfo>& entries,
                        const ArchiveRowsCache::Inputs& inputs) {
    const auto& last = cache.search_inputs;
    const bool narrows = last && last->stamp == inputs.stamp && last->data == inputs.data &&
                         last->count == inputs.count && inputs.text.find(last->text) != std::string::npos;
    if (!narrows) return search_rows(entries, inputs.text);
    std::vector<BrowseRow> rows;
    for (const BrowseRow& row : cache.search.rows()) {
        if (entry_matches_search(name_of(entries[row.entry]), inputs.text)) rows.push_back(row);
    }
    return ArchiveRows(&entries, std::move(rows));
}

}  // namespace

const ArchiveRows& current_archive_rows(KorvanApp& app) {
    static const ArchiveRows kNone;
    auto* browsing = std::get_if<state::Browsing>(&app.state);
    if (browsing == nullptr) return kNone;
    if (!app.archive_rows_cache) app.archive_rows_cache = std::make_shared<ArchiveRowsCache>();
    ArchiveRowsCache& cache = *app.archive_rows_cache;
    const std::vector<EntryInfo>& entries = browsing->entries;
    ArchiveRowsCache::Inputs inputs{browsing->stamp.value, entries.data(), entries.size(), {}};
    if (!app.search_text.empty()) {
        inputs.text = ascii_lower(app.search_text);
        if (cache.search_inputs != inputs) {
            cache.search = search_from(cache, entries, inputs);
            cache.search_inputs = std::move(inputs);
        }
        return cache.search;
    }
    inputs.text = app.browse_prefix;
    if (cache.browse_inputs != inputs) {
        cache.browse = browse_rows(entries, app.browse_prefix);
        cache.browse_inputs = std::move(inputs);
    }
    return cache.browse;
}

}  // namespace korvan
