// The folder view of an archive: rows of one level with made-up folders and
// their sums, checked against a literal, slow rendering of the rules on
// generated listings; the search result; and when the rows are recomputed.
#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <random>
#include <set>

#include "gui/core/archive_view.hpp"
#include "gui/core/name_order.hpp"
#include "lib/engine.hpp"
#include "support/kept_names.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

// Every entry gets the same date and a compressed size of half its size, so rows can be compared
// field by field with the oracle's rows.
EntryInfo file(std::string name, std::optional<std::uint64_t> size, std::size_t index) {
    EntryInfo e;
    e.name = test::kept_name(name);
    e.size = size;
    e.compressed_size = size ? std::optional(*size / 2) : std::nullopt;
    e.method = EntryMethod::Deflated;
    e.index = index;
    e.modified = EntryDateTime{2024, 3, 7, 9, 5, 59};
    return e;
}

// A folder is built as a zero-size file, then flagged as a folder and marked Stored.
EntryInfo folder(std::string name, std::size_t index) {
    EntryInfo e = file(std::move(name), 0, index);
    e.is_dir = true;
    e.method = EntryMethod::Stored;
    return e;
}

// Sets each index to the entry's position, so a row's entry_index points into the listing passed
// to the code under test.
std::vector<EntryInfo> numbered(std::vector<EntryInfo> entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].index = i;
    return entries;
}

// ---- the oracle: the rules read literally, sums over every entry, keys lowered per comparison ----

std::string lower_each_time(const std::string& text) {
    std::string out;
    // Lowers with ICU's root locale on every call and keeps no cache, so the oracle stays a direct
    // reading of the ordering rule.
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Builds one level's rows from the rules read literally. The prefix and trailing slashes are
// stripped from each entry under prefix. If a slash remains, the first part becomes a made-up
// folder; otherwise a folder entry gives a folder row and anything else gives a file row.
std::vector<ArchiveBrowseItem> oracle_rows(const std::vector<EntryInfo>& entries, const std::string& prefix) {
    std::set<std::string> shown;
    std::vector<ArchiveBrowseItem> rows;
    for (const EntryInfo& e : entries) {
        if (!e.name.starts_with(prefix)) continue;
        const std::string rest(e.name.substr(prefix.size()));
        // An entry equal to the prefix is the level's own folder entry, not a row of it.
        if (rest.empty()) continue;
        std::string t = rest;
        while (!t.empty() && t.back() == '/') t.pop_back();
        // A name that is only slashes after the prefix gives no row.
        if (t.empty()) continue;
        if (t.find('/') != std::string::npos) {
            const std::string first = t.substr(0, t.find('/'));
            const std::string path = prefix + first + "/";
            // Only the first entry that reaches a folder path makes its row. Later ones are
            // dropped, including a real folder entry listed after its contents.
            if (!shown.insert(path).second) continue;
            // The sum covers every non-folder entry below the path, wherever it sits in the
            // listing. Unknown sizes add 0, and a sum of 0 becomes an unknown size.
            std::uint64_t sum = 0;
            for (const EntryInfo& f : entries) {
                if (!f.is_dir && f.name.starts_with(path)) sum += f.size.value_or(0);
            }
            // A made-up folder has no compressed size, method, entry index or date.
            rows.push_back({sum == 0 ? std::nullopt : std::optional(sum), std::nullopt, first, path, EntryMethod::NoMethod,
                            kNoEntryIndex, std::nullopt, true});
        } else if (e.is_dir) {
            // A folder entry without a trailing slash gets one, so it shares its path with made-up
            // rows and with entries spelled with the slash.
            const std::string path = e.name.ends_with('/') ? std::string(e.name) : std::string(e.name) + "/";
            if (!shown.insert(path).second) continue;
            rows.push_back({e.size, e.compressed_size, t, path, e.method, e.index, e.modified, true});
        } else {
            // A file row's path is the name as stored. So a file whose name ends in "/" gets a
            // path with the slash and a display name without it.
            rows.push_back({e.size, e.compressed_size, t, std::string(e.name), e.method, e.index, e.modified, false});
        }
    }
    // Folders come before files, then rows sort by lowered name compared as bytes. The sort is
    // stable, so equal keys keep listing order, which the duplicates in generated listings
    // exercise.
    std::stable_sort(rows.begin(), rows.end(), [](const ArchiveBrowseItem& a, const ArchiveBrowseItem& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return lower_each_time(a.display_name) < lower_each_time(b.display_name);
    });
    return rows;
}

// A listing with deep folders, names differing only in case, non-ASCII
// names, duplicates, folder entries before and after their contents, files
// without a size, doubled slashes and a file whose name ends in "/".
std::vector<EntryInfo> generated_listing(unsigned seed) {
    // A fixed seed makes each listing repeatable, so a failing seed and prefix can be run again.
    std::mt19937 random(seed);
    // The parts include case variants of one word and non-ASCII names, so lowered keys collide and
    // comparisons go beyond ASCII.
    const std::vector<std::string> parts{"docs", "Docs", "img", "Ärger", "e\xCC\x81t\xC3\xA9", "ß", "Zeta",
                                         "alpha", "ΣΊΣΥΦΟΣ", "a b", "x.zip", "读我"};
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::vector<EntryInfo> entries;
    for (int i = 0; i < 400; ++i) {
        std::string name;
        const std::size_t depth = pick(4);
        // Up to three folder levels, each followed by a doubled slash about one time in twenty.
        for (std::size_t d = 0; d < depth; ++d) name += parts[pick(parts.size())] + (pick(20) == 0 ? "//" : "/");
        const std::size_t kind = pick(10);
        if (kind == 0) {
            entries.push_back(folder(name.empty() ? parts[pick(parts.size())] + "/" : name, 0));
        } else if (kind == 1 && !name.empty()) {
            entries.push_back(folder(name.substr(0, name.size() - 1), 0));  // a folder entry without its slash
        } else if (kind == 2 && !name.empty()) {
            entries.push_back(file(name, 3, 0));  // not flagged as a folder, though its name ends in "/"
        } else {
            const std::string leaf = parts[pick(parts.size())] + (pick(2) ? ".txt" : "");
            // About one file in four has no size.
            entries.push_back(file(name + leaf, pick(4) == 0 ? std::nullopt : std::optional(pick(1000)), 0));
        }
        if (pick(15) == 0) entries.push_back(entries.back());  // a duplicate
    }
    // Shuffling places folder entries before or after their contents at random. Numbering
    // afterwards gives indexes in the shuffled order.
    std::shuffle(entries.begin(), entries.end(), random);
    return numbered(std::move(entries));
}

// Every folder level the listing has, plus the root and one that is missing.
std::set<std::string> prefixes_of(const std::vector<EntryInfo>& entries) {
    // Besides the root, a prefix that no entry has must give no rows.
    std::set<std::string> prefixes{"", "missing/"};
    for (const EntryInfo& e : entries) {
        // Every slash ends a prefix, so doubled slashes also yield prefixes ending in "//".
        for (std::size_t slash = e.name.find('/'); slash != std::string::npos; slash = e.name.find('/', slash + 1)) {
            prefixes.emplace(e.name.substr(0, slash + 1));
        }
    }
    return prefixes;
}

// The same entries in the order of their lowered names: most levels then come
// already sorted, which takes another path than a shuffled listing.
std::vector<EntryInfo> sorted_by_lowered_name(std::vector<EntryInfo> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const EntryInfo& a, const EntryInfo& b) {
        return lower_each_time(std::string(a.name)) < lower_each_time(std::string(b.name));
    });
    // Renumbered, so indexes follow the sorted order.
    return numbered(std::move(entries));
}

TEST(ArchiveBrowseItems, MatchTheLiteralRulesOnGeneratedListings) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        // Odd seeds use the shuffled listing and even seeds the sorted one, so both input orders
        // are checked at every prefix.
        const auto entries = seed % 2 ? generated_listing(seed) : sorted_by_lowered_name(generated_listing(seed));
        for (const std::string& prefix : prefixes_of(entries)) {
            const auto expected = oracle_rows(entries, prefix);
            const auto got = compute_archive_browse_items(entries, prefix);
            // The sizes are compared first, so a mismatch stops before the loop reads past the
            // shorter vector.
            ASSERT_EQ(got.size(), expected.size()) << "seed " << seed << " prefix " << prefix;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i], expected[i]) << "seed " << seed << " prefix " << prefix << " row " << i << ": "
                                               << got[i].path << " vs " << expected[i].path;
            }
        }
    }
}

TEST(ArchiveBrowseItems, MadeUpFoldersSumTheFilesBelowThem) {
    // Worked sums: a holds x.txt (10) and b/y.txt (5), so the made-up a is 15 B. Inside a, b/ is 5
    // B and comes before the file x.txt because folders sort first.
    const auto entries = numbered({file("a/x.txt", 10, 0), file("a/b/y.txt", 5, 0), file("z.txt", 1, 0)});
    const auto root = compute_archive_browse_items(entries, "");
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].display_name, "a");
    EXPECT_EQ(root[0].path, "a/");
    EXPECT_EQ(root[0].size, 15u);
    EXPECT_TRUE(root[0].is_made_up());
    EXPECT_FALSE(root[0].compressed_size);
    EXPECT_FALSE(root[0].modified);
    EXPECT_EQ(root[1].display_name, "z.txt");
    const auto inside = compute_archive_browse_items(entries, "a/");
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[0].path, "a/b/");
    EXPECT_EQ(inside[0].size, 5u);
    EXPECT_EQ(inside[1].path, "a/x.txt");
    // Files of unknown size make a folder of unknown size.
    const auto unknown = compute_archive_browse_items(numbered({file("d/e", std::nullopt, 0)}), "");
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_FALSE(unknown[0].size);
}

TEST(ArchiveBrowseItems, FolderEntryBeforeItsContentsIsTheRow) {
    // A folder entry listed first is the row itself, with its own size 0 and index 0. When it is
    // listed after a file below it, the made-up folder with the file's 10 B comes first and wins.
    const auto before = compute_archive_browse_items(numbered({folder("a/", 0), file("a/x", 10, 0)}), "");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].entry_index, 0u);
    EXPECT_EQ(before[0].size, 0u);
    const auto after = compute_archive_browse_items(numbered({file("a/x", 10, 0), folder("a/", 0)}), "");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].is_made_up());
    EXPECT_EQ(after[0].size, 10u);
}

// `tar -C dir .` names every entry "./...": that "./" is the archive's root,
// so the view opens on the folder's contents rather than on one folder ".".
TEST(ArchiveBrowseItems, LeadingDotSlashNamesTheRoot) {
    if (!test::have_tool("tar")) GTEST_SKIP() << "no tar";
    test::TempDir dir;
    test::write_file(dir / "in/a.txt", "abc");
    test::write_file(dir / "in/sub/b.txt", "defg");
    // With "-C in .", every entry is stored under a leading "./".
    ASSERT_EQ(test::run({"tar", "-czf", "x.tar.gz", "-C", "in", "."}, dir.path()).status, 0);
    auto listing = list_entries(dir / "x.tar.gz");
    ASSERT_TRUE(listing) << listing.error().describe();
    for (const EntryInfo& e : listing->entries) ASSERT_TRUE(e.name.starts_with("./")) << e.name;  // names as stored

    // The leading "./" is read as the root, so the root shows sub and a.txt rather than a single
    // folder ".".
    const auto root = compute_archive_browse_items(listing->entries, "");
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].display_name, "sub");
    EXPECT_TRUE(root[0].is_dir);
    EXPECT_EQ(root[1].display_name, "a.txt");
    EXPECT_EQ(root[1].size, 3u);
    const auto inside = compute_archive_browse_items(listing->entries, root[0].path);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].display_name, "b.txt");
    EXPECT_EQ(inside[0].path, "./sub/b.txt");  // a file row names the entry as stored

    // Search matches the names after "./" and displays them without it, so a query of "./" itself
    // finds nothing.
    const ArchiveRows found = search_rows(listing->entries, "b.");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.item(0).display_name, "sub/b.txt");
    EXPECT_EQ(search_rows(listing->entries, "./").size(), 0u);
}

TEST(ArchiveBrowseItems, ZipFolderMarkedByItsAttributesIsOneFolderRow) {
    test::TempDir dir;
    test::ZipBuilder b;
    // An entry named without a slash but marked as a folder by its attributes must become one
    // folder row, with a slash added to its path.
    b.add({.name = "photos", .version_made_by = 0x0014, .external_attributes = 0x10});
    b.add({.name = "photos/a.jpg", .data = "jpeg"});
    auto entries = parse_central_directory(test::write_zip(dir, b));
    ASSERT_TRUE(entries) << entries.error().describe();
    const auto root = compute_archive_browse_items(entries->entries, "");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_TRUE(root[0].is_dir);
    EXPECT_EQ(root[0].entry_index, 0u);
    EXPECT_EQ(root[0].path, "photos/");
    const auto inside = compute_archive_browse_items(entries->entries, root[0].path);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].display_name, "a.jpg");
}

TEST(ArchiveBrowseItems, FoldersFirstThenLoweredNames) {
    // The two entries named a differ only in size and index, so their order shows how ties are
    // broken.
    const auto rows = compute_archive_browse_items(
        numbered({file("B", 1, 0), file("aa", 1, 0), file("a", 1, 0), folder("zz/", 0), file("c", 1, 0),
                  file("\xC3\x89mile", 1, 0), file("a", 2, 0)}),
        "");
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.display_name);
    // Lowered keys compare as bytes: "émile" (C3 A9) sorts after every ASCII name.
    EXPECT_EQ(names, (std::vector<std::string>{"zz", "a", "a", "aa", "B", "c", "\xC3\x89mile"}));
    EXPECT_EQ(rows[1].entry_index, 2u);  // equal keys keep archive order
    EXPECT_EQ(rows[2].entry_index, 6u);
}

TEST(IsArchiveExt, BySuffixWithoutCase) {
    const std::pair<const char*, bool> cases[] = {
        {"Backup.TAR.GZ", true}, {"x.7z", true},          {"y.tgz", true},   {"dir/inner.zip", true},
        {"a.RAR", true},         {"b.tar.zst", true},     {"c.zst", true},   {".zip", false},
        {"notes.txt", false},    {"archive.tbz2", false}, {"zip", false},    {"x.", false},
        {"..", false},           {"a.zip/..", false},     {"d.zip/", true},  {"Ä.ZIP", true},
    };
    // Matched by suffix without regard to case. A bare ".zip", a path ending in "..", and .tbz2
    // are not archives, while a trailing slash is accepted.
    for (const auto& [name, expected] : cases) EXPECT_EQ(is_archive_ext(name), expected) << name;
}

TEST(EntrySearch, LowersOnlyAsciiLetters) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"docs/ReadMe.txt", "read", true},
        {"docs/ReadMe.txt", "s/r", true},
        {"docs/ReadMe.txt", "txt.", false},
        {"\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t", false},  // é does not match É
        {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t", true},
        {"ab", "abc", false},
        {"x", "", true},
    };
    for (const auto& [name, query, expected] : cases) {
        // Only ASCII letters are lowered, so a non-ASCII capital does not match its lowercase
        // form, and an empty query matches.
        EXPECT_EQ(entry_matches_search(name, query), expected) << name << " / " << query;
    }
}

struct RowsFixture : ::testing::Test {
    KorvanApp app;
    // Puts the app in the browsing state with renumbered entries; the two other fields start
    // empty.
    void browse(std::vector<EntryInfo> entries) { app.state = state::Browsing{numbered(std::move(entries)), {}, {}}; }
    std::vector<std::string> paths() {
        // The rows come from the app, so each call reads them as the app's current prefix, search
        // and state give them.
        const ArchiveRows& rows = current_archive_rows(app);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rows.item(i).path);
        return out;
    }
};

// Search ignores browse_prefix: it spans the whole listing, displays full paths and keeps archive
// order. Clearing the search returns to the rows of docs/.
TEST_F(RowsFixture, SearchListsFullPathsInArchiveOrder) {
    browse({file("docs/ReadMe.txt", 1, 0), folder("docs/", 0), file("zread", 1, 0), file("other", 1, 0)});
    app.browse_prefix = "docs/";
    app.search_text = "READ";
    EXPECT_EQ(paths(), (std::vector<std::string>{"docs/ReadMe.txt", "zread"}));
    const ArchiveBrowseItem first = current_archive_rows(app).item(0);
    EXPECT_EQ(first.display_name, "docs/ReadMe.txt");
    EXPECT_EQ(first.entry_index, 0u);
    app.search_text = "docs";
    ASSERT_EQ(paths(), (std::vector<std::string>{"docs/ReadMe.txt", "docs/"}));
    EXPECT_TRUE(current_archive_rows(app).item(1).is_dir);
    app.search_text.clear();
    EXPECT_EQ(paths(), (std::vector<std::string>{"docs/ReadMe.txt"}));
}

TEST_F(RowsFixture, NarrowedSearchEqualsAFreshOne) {
    // Enough entries for the search to run in several chunks.
    std::vector<EntryInfo> entries;
    for (int copy = 0; copy < 400; ++copy) {
        for (EntryInfo& e : generated_listing(7 + copy % 3)) entries.push_back(std::move(e));
    }
    browse(entries);
    // Fresh searches run over the entries the state holds, so indexes match those of the kept
    // rows.
    const auto& listed = std::get<state::Browsing>(app.state).entries;
    // Each query extends or replaces the one before, so rows carried over from the previous query
    // must equal a fresh search_rows over the lowered query.
    for (const char* query : {"a", "al", "alp", "L", "lph", "x", "x.zip", "zi"}) {
        app.search_text = query;
        const ArchiveRows fresh = search_rows(listed, ascii_lower(query));
        ASSERT_EQ(current_archive_rows(app).size(), fresh.size()) << query;
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(current_archive_rows(app).item(i), fresh.item(i)) << query << " row " << i;
        }
    }
}

TEST_F(RowsFixture, RowsAreKeptUntilTheirInputsChange) {
    browse({file("a/x", 1, 0), file("b", 1, 0)});
    // The same data pointer on a second call shows the rows were kept rather than rebuilt, since
    // prefix, search and listing did not change.
    const std::uint32_t* kept = current_archive_rows(app).positions().data();
    EXPECT_EQ(current_archive_rows(app).positions().data(), kept);
    app.browse_prefix = "a/";
    EXPECT_EQ(paths(), std::vector<std::string>{"a/x"});
    app.browse_prefix.clear();
    EXPECT_EQ(paths(), (std::vector<std::string>{"a/", "b"}));
    // Another listing of the same length is another listing.
    browse({file("c", 1, 0), file("d", 1, 0)});
    EXPECT_EQ(paths(), (std::vector<std::string>{"c", "d"}));
    // Outside the browsing state there are no rows.
    app.state = state::DropZone{};
    EXPECT_TRUE(current_archive_rows(app).empty());
}

}  // namespace
}  // namespace korvan
