#include "gui/core/fs_listing.hpp"

#include <algorithm>

#include "lib/utf8.hpp"

namespace korvan {
namespace {

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The parent row, then folders, then everything else, hidden items left out,
// each group by lower-cased name.
void reload_pane(TargetPaneState& pane) {
    pane.entries.clear();
    pane.selected.reset();
    if (pane.current_dir.has_relative_path()) pane.entries.push_back({"..", 0, true});
    std::error_code ec;
    std::vector<FsEntry> folders, files;
    for (fs::directory_iterator it(pane.current_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = lossy_utf8(it->path().filename().native());
        if (name.starts_with('.')) continue;
        std::error_code item_ec;
        const bool is_dir = it->is_directory(item_ec) && !it->is_symlink(item_ec);
        const auto size = is_dir ? 0 : it->file_size(item_ec);
        (is_dir ? folders : files).push_back({std::move(name), item_ec ? 0 : size, is_dir});
    }
    const auto by_name = [](const FsEntry& a, const FsEntry& b) { return lower_ascii(a.name) < lower_ascii(b.name); };
    std::ranges::stable_sort(folders, by_name);
    std::ranges::stable_sort(files, by_name);
    pane.entries.insert(pane.entries.end(), folders.begin(), folders.end());
    pane.entries.insert(pane.entries.end(), files.begin(), files.end());
}

}  // namespace

void refresh_left_dir(KorvanApp& app) { reload_pane(app.left_pane); }
void refresh_target_dir(KorvanApp& app) { reload_pane(app.target_pane); }

}  // namespace korvan
