/*
 * Builds an archive's text preview: a header with name and size, a rule, and a line with the
 * format and totals. Then come either every folder and file or, from kListingSummaryThreshold
 * entries on, per-folder totals. archive_listing_text sorts entries into folders and files as
 * pointers into the listing, which therefore must outlive the call. The append helpers only add to
 * that text.
 */
#include "gui/preview/archive_listing.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "gui/core/size_text.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

// Running count and byte sum; a file of unknown size adds 0 bytes.
struct Tally {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    void add(std::uint64_t count, std::uint64_t size) {
        files += count;
        bytes += size;
    }
};

// One top-level folder's total and the totals of its direct subfolders.
struct TopFolder {
    Tally tally;
    std::vector<std::pair<std::string, Tally>> subfolders;  // in the order first met
};

// Fifty box-drawing characters, each three bytes in UTF-8, so 150 bytes.
std::string rule() {
    std::string line;
    for (int i = 0; i < 50; ++i) line += "\u2500";
    return line;
}

// An unknown size shows as "?" in the full list, while the totals count it as 0.
std::string size_text(const EntryInfo& entry) { return entry.size ? byte_size_text(*entry.size) : "?"; }

std::string tally_text(const Tally& tally) {
    std::string text = "(";
    text += std::to_string(tally.files);
    text += " files, ";
    text += byte_size_text(tally.bytes);
    text += ")";
    return text;
}

void append_file_line(std::string& text, const EntryInfo& file) {
    text += "  \U0001F4C4 " + std::string(file.name) + "  (" + size_text(file) + ")\n";
}

void append_full(std::string& text, const std::vector<const EntryInfo*>& folders,
                 const std::vector<const EntryInfo*>& files) {
    for (const EntryInfo* folder : folders) text += "  \U0001F4C1 " + std::string(folder->name) + "\n";
    // A blank line separates folders from files only when both are present.
    if (!folders.empty() && !files.empty()) text += "\n";
    for (const EntryInfo* file : files) append_file_line(text, *file);
}

// Only files are grouped, by their parent path, so a folder holding no files does not appear. For
// example, files "a/b/c/x" and "a/y" give keys "a/b/c/" and "a/". Both add to top "a/", and only
// the first adds to subfolder "b".
void append_summary(std::string& text, const std::vector<const EntryInfo*>& files) {
    std::map<std::string, Tally> keys;  // folder of each file, ascending byte order
    std::vector<const EntryInfo*> root_files;
    for (const EntryInfo* file : files) {
        const auto slash = file->name.rfind('/');
        if (slash == std::string::npos) {
            root_files.push_back(file);
            continue;
        }
        // The key keeps its trailing slash; for example, "a/b/x.txt" gives "a/b/".
        keys[std::string(file->name.substr(0, slash + 1))].add(1, file->size.value_or(0));
    }
    std::map<std::string, TopFolder> tops;
    for (const auto& [key, tally] : keys) {
        // Every key holds a slash, so top is the first component with its slash.
        const std::string top = key.substr(0, key.find('/') + 1);
        TopFolder& folder = tops[top];
        folder.tally.add(tally.files, tally.bytes);
        // Files directly inside the top folder count only toward its total.
        if (key.size() == top.size()) continue;
        // The second component: for key "a/b/c/", top is "a/" and sub is "b", so deeper files
        // count toward "b".
        const std::string sub = key.substr(top.size(), key.find('/', top.size()) - top.size());
        auto it = std::ranges::find_if(folder.subfolders, [&](const auto& s) { return s.first == sub; });
        if (it == folder.subfolders.end()) it = folder.subfolders.insert(it, {sub, Tally{}});
        it->second.add(tally.files, tally.bytes);
    }
    for (const auto& [top, folder] : tops) {
        std::string shown = top;
        while (!shown.empty() && shown.back() == '/') shown.pop_back();
        // The trailing slash is dropped only for display.
        text += "  \U0001F4C1 " + shown + "  " + tally_text(folder.tally) + "\n";
        for (std::size_t i = 0; i < folder.subfolders.size(); ++i) {
            // The last subfolder gets the corner branch, the others the tee.
            const char* branch = i + 1 == folder.subfolders.size() ? "\u2514\u2500\u2500" : "\u251C\u2500\u2500";
            const auto& [sub, tally] = folder.subfolders[i];
            text += std::string("     ") + branch + " " + sub + "/  " + tally_text(tally) + "\n";
        }
    }
    if (!tops.empty() && !root_files.empty()) text += "\n";
    for (const EntryInfo* file : root_files) append_file_line(text, *file);
}

}  // namespace

// Lists the archive and formats the result, so an error from the listing becomes a line of text,
// not a failure.
std::string format_archive_listing(const fs::path& path, const std::string& name, std::uint64_t size) {
    return archive_listing_text(name, size, list_entries(path));
}

std::string archive_listing_text(const std::string& name, std::uint64_t size, const Result<ArchiveListing>& listing) {
    std::string text = "\U0001F4E6 " + name + "  (" + byte_size_text(size) + ")\n" + rule() + "\n\n";
    // On a listing error the header stays, followed only by the error line.
    if (!listing) return text + "Failed to read archive: " + listing.error().message() + "\n";
    std::vector<const EntryInfo*> folders, files;
    std::uint64_t total = 0;
    for (const EntryInfo& entry : listing->entries) {
        if (entry.is_dir) {
            folders.push_back(&entry);
        } else {
            files.push_back(&entry);
            // Files of unknown size add nothing to the total.
            total += entry.size.value_or(0);
        }
    }
    text += "Format: " + std::string(format_name(listing->format)) + "  |  " + std::to_string(folders.size()) +
            " folders, " + std::to_string(files.size()) + " files  |  " + byte_size_text(total) + "\n\n";
    // Folders count toward the threshold too: 199 entries list in full, 200 are summarised.
    if (listing->entries.size() < kListingSummaryThreshold) {
        append_full(text, folders, files);
    } else {
        append_summary(text, files);
    }
    return text;
}

}  // namespace korvan
