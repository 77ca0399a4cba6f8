// The open archive as a file manager shows it: one folder level at a time,
// with folders made up from names that only exist as a prefix of others, or
// the flat result of a search; and opening a double-clicked entry (a nested
// archive in place, any other file with its default application).
//
// The entry list draws only the rows in view, but its rows are computed from
// every entry. `current_archive_rows` computes them when the listing,
// `browse_prefix` or `search_text` changed and keeps them otherwise: a row is
// a few numbers pointing into its entry's name, and whole items are made only
// for the rows that are drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app.hpp"
#include "gui/core/big_vector.hpp"

namespace korvan {

// One row of the entry list.
struct ArchiveBrowseItem {
    std::optional<std::uint64_t> size;             // a made-up folder: the sum of the files below it
    std::optional<std::uint64_t> compressed_size;  // absent for a made-up folder
    std::string display_name;                      // the path's last part below the current folder
    std::string path;                              // full path inside the archive; folders end in "/"
    EntryMethod method = EntryMethod::NoMethod;
    std::size_t entry_index = kNoEntryIndex;  // the entry's `index`; kNoEntryIndex for a made-up folder
    std::optional<EntryDateTime> modified;
    bool is_dir = false;

    bool is_made_up() const { return entry_index == kNoEntryIndex; }
    friend bool operator==(const ArchiveBrowseItem&, const ArchiveBrowseItem&) = default;
};

// The rows of the folder level `prefix` ("" for the root, else ending in
// "/"): an entry below it gives its own row when it lies directly in it, else
// one made-up folder row per first path part, unless a folder entry of that
// path came first. Sorted: folders first, then by lower-cased name, ties in
// archive order. Two file entries of the same name both give a row. A leading
// "./" of a name names the root: folders' paths leave it out, files' keep the
// name as stored.
std::vector<ArchiveBrowseItem> compute_archive_browse_items(const std::vector<EntryInfo>& entries,
                                                            std::string_view prefix);

// Whether a file name or path names an archive, by its (case-insensitive) suffix.
bool is_archive_ext(std::string_view name);

// Whether `name` contains `query` anywhere, A to Z matching a to z and every
// other character only itself.
bool entry_matches_search(std::string_view name, std::string_view query);

// The rows the entry list shows, over the entries they were computed from.
// A row is only its entry's position: what it shows follows from the entry's
// name and the folder prefix (a name that goes deeper stands for its made-up
// folder), and the sums of made-up folders, which sort first, are kept apart.
class ArchiveRows {
public:
    // A folder level: rows of `entries` below a prefix of `prefix_length`
    // bytes; `folder_sizes[i]` is the sum of row i when it is a made-up folder.
    static ArchiveRows level(const std::vector<EntryInfo>& entries, std::size_t prefix_length,
                             BigVector<std::uint32_t> positions, std::vector<std::uint64_t> folder_sizes);
    // A search result: every row is its entry under its full name.
    static ArchiveRows found(const std::vector<EntryInfo>& entries, BigVector<std::uint32_t> positions);
    ArchiveRows() = default;

    std::size_t size() const { return positions_.size(); }
    bool empty() const { return positions_.empty(); }
    ArchiveBrowseItem item(std::size_t row) const;
    bool is_dir(std::size_t row) const;
    // kNoEntryIndex for a made-up folder.
    std::size_t entry_index(std::size_t row) const;
    // The first row standing for the entry with that `index` (a linear search).
    std::optional<std::size_t> row_of_entry(std::size_t index) const;
    // Each row's position in the entry list.
    const BigVector<std::uint32_t>& positions() const { return positions_; }

    enum class Kind : std::uint8_t { Entry, FolderEntry, MadeUpFolder };
    struct Shown {
        Kind kind;
        std::string_view name;  // the shown name, part of the entry's name
    };
    // How an entry shows in the level below a prefix of `prefix_length` bytes
    // (the entry's name starts with it and goes on past its slashes).
    static Shown shown_in_level(const EntryInfo& entry, std::size_t prefix_length);

private:
    Shown shown(std::size_t row) const;

    const std::vector<EntryInfo>* entries_ = nullptr;
    std::size_t prefix_length_ = 0;
    bool search_ = false;
    BigVector<std::uint32_t> positions_;
    std::vector<std::uint64_t> folder_sizes_;
};

// The rows of one folder level, as compute_archive_browse_items orders them:
// linear in the entries (every folder's sum in the same pass) plus one sort.
ArchiveRows browse_rows(const std::vector<EntryInfo>& entries, std::string_view prefix);
// Every entry whose name contains `query` (already lowered), in archive order.
ArchiveRows search_rows(const std::vector<EntryInfo>& entries, std::string_view query);

// What the cache holds: the folder level and the search result, each with the
// inputs it was computed from.
struct ArchiveRowsCache {
    struct Inputs {
        std::uint64_t stamp = 0;
        const EntryInfo* data = nullptr;
        std::size_t count = 0;
        std::string text;  // the prefix, or the lowered query
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    std::optional<Inputs> browse_inputs;
    ArchiveRows browse;
    std::optional<Inputs> search_inputs;
    ArchiveRows search;
};

// The entry list's rows for the state as it is: the search result while
// `search_text` is set, else the level of `browse_prefix`; no rows unless
// Browsing. A query that extends the last one narrows its result instead of
// searching every entry again. The reference stays valid until the next call.
const ArchiveRows& current_archive_rows(KorvanApp& app);

// Opens a double-clicked file entry (`index` and full `name`): a nested
// archive is copied to "korvan_nested" and opened in place of the open one,
// which goes onto `archive_stack`; anything else is copied to "korvan_view"
// and handed to the default application. Failures are toasts. Nothing
// happens without an open archive.
void handle_archive_double_click(KorvanApp& app, std::size_t index, const std::string& name);

}  // namespace korvan
