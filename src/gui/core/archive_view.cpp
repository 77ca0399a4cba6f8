/*
 * Builds the entry list's rows for an open archive. `browse_rows` scans the entries once under a
 * folder prefix, keeps one position per row, folds deeper names into one made-up folder row per
 * first path part, sums file sizes per folder, then sorts. `search_rows` scans every name in
 * parallel chunks. `ArchiveRows` keeps only positions and works out each row's kind and name from
 * its entry's name on demand. `current_archive_rows` keeps both results in
 * `app.archive_rows_cache`, keyed by stamp, entry storage, count and text, and narrows a search
 * whose query contains the last one.
 */
#include "gui/core/archive_view.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "gui/core/name_order.hpp"
#include "lib/common/pool.hpp"

namespace korvan {
namespace {

constexpr std::array<std::string_view, 5> kArchiveSuffixes{".tar.gz", ".tar.xz", ".tar.bz2", ".tar.zst", ".tgz"};
constexpr std::array<std::string_view, 8> kArchiveExtensions{"zip", "7z", "rar", "tar", "gz", "xz", "bz2", "zst"};

// Only A to Z change; bytes of multi-byte UTF-8 sequences lie outside that range and pass through
// unchanged.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Caps instead of wrapping: a = UINT64_MAX - 5, b = 10 gives UINT64_MAX, since a > UINT64_MAX -
// 10.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// One folder path of the level (without its last "/"): whether its row was
// made, and the known sizes of the files below it.
struct FolderSlot {
    // Zero also stands for "no known size": `item` turns a zero sum into an absent size.
    std::uint64_t sum = 0;
    // Set once the level holds a row for this folder, so later entries of the same folder add no
    // second row.
    bool shown = false;
};

// Folder paths of one level, keyed by the path without its final "/" (always
// a part of some entry's name). Entries of one folder usually follow each
// other, so the last key found is tried first.
class FolderSlots {
public:
    // `operator[]` inserts a zeroed slot on first use; keys are views into entry names, which
    // outlive this map inside `browse_rows`.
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

// A name as the view places it: a leading "./" (every name of `tar -C dir .`)
// names the archive's root.
std::string_view browse_name(std::string_view name) {
    while (name.starts_with("./")) name.remove_prefix(2);
    // "././a/b" becomes "a/b".
    return name;
}

// A length, not a view: "a/b//" gives 3.
std::size_t without_trailing_slashes(std::string_view text) {
    std::size_t length = text.size();
    while (length > 0 && text[length - 1] == '/') --length;
    return length;
}

}  // namespace

// `query` must already be lower-case: only the name's bytes are lowered, so an upper-case letter
// in the query never matches. Example: "ReadMe.TXT" holds "me.t" at i = 4.
bool entry_matches_search(std::string_view name, std::string_view query) {
    if (query.empty()) return true;
    // Also keeps `name.size() - query.size()` from wrapping below zero.
    if (name.size() < query.size()) return false;
    const char first = query.front();
    const std::size_t last_start = name.size() - query.size();
    // `i` stops at `last_start`, so `name[i + j]` stays inside the name.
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
    // Trailing slashes go first, so a folder-like "x.zip/" still has "x.zip" as its last
    // component.
    const std::string_view trimmed = text.substr(0, without_trailing_slashes(text));
    const std::size_t slash = trimmed.rfind('/');
    const std::string_view component = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (component == "..") return false;
    const std::size_t dot = component.rfind('.');
    // A dot at 0 marks a hidden name such as ".zip", which has no extension.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = component.substr(dot + 1);
    return std::ranges::find(kArchiveExtensions, extension) != kArchiveExtensions.end();
}

// Keeps a pointer to `entries`: the vector must outlive the rows and stay unchanged.
ArchiveRows ArchiveRows::level(const std::vector<EntryInfo>& entries, std::size_t prefix_length,
                               BigVector<std::uint32_t> positions, std::vector<std::uint64_t> folder_sizes) {
    ArchiveRows rows;
    rows.entries_ = &entries;
    rows.prefix_length_ = prefix_length;
    rows.positions_ = std::move(positions);
    rows.folder_sizes_ = std::move(folder_sizes);
    return rows;
}

ArchiveRows ArchiveRows::found(const std::vector<EntryInfo>& entries, BigVector<std::uint32_t> positions) {
    ArchiveRows rows;
    rows.entries_ = &entries;
    // A search result has no prefix and no folder sums; every row shows its entry's full name.
    rows.search_ = true;
    rows.positions_ = std::move(positions);
    return rows;
}

// The entry's name, after `browse_name`, must start with the prefix. With prefix "docs/" (5):
// "docs/a/b.txt" gives rest "a/b.txt", slash 1 < length 7, a made-up folder "a"; "docs/a/" gives
// rest "a/", length 1, so a folder entry "a"; "docs/f.txt" has no slash and is an entry.
ArchiveRows::Shown ArchiveRows::shown_in_level(const EntryInfo& entry, std::size_t prefix_length) {
    const std::string_view rest = browse_name(entry.name).substr(prefix_length);
    const std::size_t length = without_trailing_slashes(rest);
    const std::size_t first_slash = rest.find('/');
    if (first_slash < length) return {Kind::MadeUpFolder, rest.substr(0, first_slash)};
    return {entry.is_dir ? Kind::FolderEntry : Kind::Entry, rest.substr(0, length)};
}

ArchiveRows::Shown ArchiveRows::shown(std::size_t row) const {
    const EntryInfo& entry = (*entries_)[positions_[row]];
    // In a search, every row is shown as a plain entry under its full name, whatever its `is_dir`.
    if (search_) return {Kind::Entry, browse_name(entry.name)};
    return shown_in_level(entry, prefix_length_);
}

ArchiveBrowseItem ArchiveRows::item(std::size_t row) const {
    const EntryInfo& entry = (*entries_)[positions_[row]];
    const auto [kind, name] = shown(row);
    switch (kind) {
        case Kind::MadeUpFolder: {
            const std::uint64_t sum = folder_sizes_[row];
            // The made-up folder's path is cut from the entry's own name: prefix "docs/" and name
            // "a" take 5 + 1 + 1 bytes, "docs/a/".
            return {sum == 0 ? std::nullopt : std::optional(sum),
                    std::nullopt,
                    std::string(name),
                    std::string(browse_name(entry.name).substr(0, prefix_length_ + name.size() + 1)),
                    EntryMethod::NoMethod,
                    kNoEntryIndex,
                    std::nullopt,
                    true};
        }
        case Kind::FolderEntry: {
            std::string path(browse_name(entry.name));
            // A folder entry stored without its trailing "/" gets one, so every folder path ends
            // in "/".
            if (!path.ends_with('/')) path += '/';
            return {entry.size,   entry.compressed_size, std::string(name), std::move(path),
                    entry.method, entry.index,           entry.modified,    true};
        }
        case Kind::Entry:
            break;
    }
    // A file row names its entry as stored; a folder's path is a level of the view.
    return {entry.size,   entry.compressed_size, std::string(name), std::string(entry.is_dir ? name : entry.name),
            entry.method, entry.index,           entry.modified,    entry.is_dir};
}

bool ArchiveRows::is_dir(std::size_t row) const {
    const Kind kind = shown(row).kind;
    // Both folder kinds count as folders; a plain entry, which every search row is, follows its
    // own flag.
    return kind != Kind::Entry || (*entries_)[positions_[row]].is_dir;
}

std::size_t ArchiveRows::entry_index(std::size_t row) const {
    // A made-up folder stands for no single entry, though its position points at the first entry
    // found below it.
    return shown(row).kind == Kind::MadeUpFolder ? kNoEntryIndex : (*entries_)[positions_[row]].index;
}

std::optional<std::size_t> ArchiveRows::row_of_entry(std::size_t index) const {
    for (std::size_t row = 0; row < positions_.size(); ++row) {
        // A row whose position holds the entry but shows its made-up folder is skipped: that entry
        // lies deeper and has no row of its own here.
        if ((*entries_)[positions_[row]].index == index && shown(row).kind != Kind::MadeUpFolder) return row;
    }
    return std::nullopt;
}

ArchiveRows browse_rows(const std::vector<EntryInfo>& entries, std::string_view prefix) {
    BigVector<std::uint32_t> positions;  // in archive order
    positions.reserve(entries.size());   // only the pages used are touched
    // Filled in scan order, so `first` rises and the `lower_bound` below can search it.
    std::vector<std::pair<std::uint32_t, FolderSlot*>> made_up;  // (row in archive order, its folder)
    FolderSlots folders;
    std::size_t folder_rows = 0;
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const EntryInfo& entry = entries[position];
        const std::string_view name = browse_name(entry.name);
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        const std::size_t first_slash = rest.find('/');
        // Every file of known size anywhere below the first path part adds to that part's folder,
        // keyed by prefix plus part, e.g. "docs/a".
        if (first_slash != std::string_view::npos && !entry.is_dir && entry.size) {
            FolderSlot& slot = folders.at(name.substr(0, prefix.size() + first_slash));
            slot.sum = saturating_add(slot.sum, *entry.size);
        }
        const std::size_t length = without_trailing_slashes(rest);
        // An empty rest is the level's own folder entry (e.g. "docs/" itself), which gets no row.
        if (length == 0) continue;
        // The first entry found below a folder gives its row; its position stands in for the
        // folder, and `shown_in_level` recovers the name from it.
        if (first_slash < length) {
            FolderSlot& slot = folders.at(name.substr(0, prefix.size() + first_slash));
            if (slot.shown) continue;
            slot.shown = true;
            made_up.emplace_back(static_cast<std::uint32_t>(positions.size()), &slot);
            ++folder_rows;
        } else if (entry.is_dir) {
            // Keyed without the trailing "/", the same as a made-up folder's key, so a folder
            // entry and the files below it give one row, whichever comes first.
            FolderSlot& slot = folders.at(name.ends_with('/') ? name.substr(0, name.size() - 1) : name);
            if (slot.shown) continue;
            slot.shown = true;
            ++folder_rows;
        }
        positions.push_back(static_cast<std::uint32_t>(position));
    }
    const auto order = display_order(positions.size(), [&](std::size_t row) {
        const auto [kind, shown] = ArchiveRows::shown_in_level(entries[positions[row]], prefix.size());
        // Folders of both kinds get 0 and files 1, so folders sort first; when no order comes
        // back, the scan order stands.
        return NamedRow{shown, kind == ArchiveRows::Kind::Entry ? std::uint8_t(1) : std::uint8_t(0)};
    });
    if (order) {
        BigVector<std::uint32_t> sorted(order->size());
        for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = positions[(*order)[i]];
        positions = std::move(sorted);
    }
    // Made-up folders sort among the folders, before every file row.
    std::vector<std::uint64_t> folder_sizes;
    // Since folders sort before files, the first `folder_rows` rows are exactly the folders; each
    // is mapped back to its scan row and looked up among the made-up ones. Folder entries are not
    // found and keep no sum.
    for (std::size_t row = 0; row < folder_rows; ++row) {
        const std::uint32_t scanned = order ? (*order)[row] : static_cast<std::uint32_t>(row);
        const auto it = std::lower_bound(made_up.begin(), made_up.end(), scanned,
                                         [](const auto& known, std::uint32_t value) { return known.first < value; });
        if (it == made_up.end() || it->first != scanned) continue;
        // Grows only up to the last made-up folder row; `item` reads a sum only for a made-up
        // folder, whose index is always within.
        folder_sizes.resize(row + 1, 0);
        folder_sizes[row] = it->second->sum;
    }
    return ArchiveRows::level(entries, prefix.size(), std::move(positions), std::move(folder_sizes));
}

namespace {

// Entries checked by one pool task; matches keep archive order.
constexpr std::size_t kSearchChunk = std::size_t(1) << 16;

// The positions among `candidates` (count and position of each) whose names
// hold `query`, in order. Names are spread over the heap, so the scan waits
// on memory and is run in chunks on the pool.
template <class PositionAt>
BigVector<std::uint32_t> matching(const std::vector<EntryInfo>& entries, std::size_t count, PositionAt position_at,
                                  std::string_view query) {
    // Rounds up: 100000 entries in chunks of 65536 give 2 chunks.
    const std::size_t chunks = (count + kSearchChunk - 1) / kSearchChunk;
    // Each chunk writes only its own vector, and joining them in chunk order keeps archive order.
    std::vector<std::vector<std::uint32_t>> found(chunks);
    pool::for_each_index(chunks, [&](std::size_t chunk) {
        const std::size_t end = std::min(count, (chunk + 1) * kSearchChunk);
        for (std::size_t i = chunk * kSearchChunk; i < end; ++i) {
            // Maps the i-th candidate to an entry position: itself for a full search, an earlier
            // match when narrowing.
            const std::uint32_t position = position_at(i);
            if (entry_matches_search(browse_name(entries[position].name), query)) found[chunk].push_back(position);
        }
    });
    // Counting first allows a single reservation before the parts are joined.
    std::size_t total = 0;
    for (const auto& part : found) total += part.size();
    BigVector<std::uint32_t> positions;
    positions.reserve(total);
    for (const auto& part : found) positions.insert(positions.end(), part.begin(), part.end());
    return positions;
}

}  // namespace

ArchiveRows search_rows(const std::vector<EntryInfo>& entries, std::string_view query) {
    return ArchiveRows::found(
        entries, matching(entries, entries.size(), [](std::size_t i) { return static_cast<std::uint32_t>(i); }, query));
}

std::vector<ArchiveBrowseItem> compute_archive_browse_items(const std::vector<EntryInfo>& entries,
                                                            std::string_view prefix) {
    // Makes an item for every row of the level, unlike the list, which makes items only for drawn
    // rows.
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
    // Narrowing needs the same listing (stamp, storage and count) and a new query containing the
    // old: after "rep", "report" rescans only the earlier matches.
    const bool narrows = last && last->stamp == inputs.stamp && last->data == inputs.data &&
                         last->count == inputs.count && inputs.text.find(last->text) != std::string::npos;
    // Any other change scans every entry again.
    if (!narrows) return search_rows(entries, inputs.text);
    const auto& earlier = cache.search.positions();
    return ArchiveRows::found(
        entries, matching(entries, earlier.size(), [&](std::size_t i) { return earlier[i]; }, inputs.text));
}

}  // namespace

const ArchiveRows& current_archive_rows(KorvanApp& app) {
    // An empty row set returned outside Browsing, so callers always get a reference.
    static const ArchiveRows kNone;
    auto* browsing = std::get_if<state::Browsing>(&app.state);
    if (browsing == nullptr) return kNone;
    if (!app.archive_rows_cache) app.archive_rows_cache = std::make_shared<ArchiveRowsCache>();
    ArchiveRowsCache& cache = *app.archive_rows_cache;
    const std::vector<EntryInfo>& entries = browsing->entries;
    // The storage pointer and count also mark a replaced or resized listing, together with the
    // stamp.
    ArchiveRowsCache::Inputs inputs{browsing->stamp.value, entries.data(), entries.size(), {}};
    if (!app.search_text.empty()) {
        inputs.text = ascii_lower(app.search_text);
        // `search_from` reads the old `search_inputs`, so they are replaced only after it has run.
        if (cache.search_inputs != inputs) {
            cache.search = search_from(cache, entries, inputs);
            cache.search_inputs = std::move(inputs);
        }
        return cache.search;
    }
    inputs.text = app.browse_prefix;
    // The folder level is recomputed only when the listing or the prefix changed.
    if (cache.browse_inputs != inputs) {
        cache.browse = browse_rows(entries, app.browse_prefix);
        cache.browse_inputs = std::move(inputs);
    }
    return cache.browse;
}

}  // namespace korvan
