/*
 * Resolves what the file operations act on. It reads the target pane's selected row, or looks up
 * the open archive's selected entry by its index, warning through toasts when nothing usable is
 * selected.
 */
#include "gui/core/selection.hpp"

#include <algorithm>

#include "gui/core/toasts.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {

std::optional<TargetItem> selected_target_item(const KorvanApp& app) {
    const TargetPaneState& pane = app.target_pane;
    // A stale selection that points past the pane's rows gives none rather than an out-of-range
    // read.
    if (!pane.selected || *pane.selected >= pane.entries.size()) return std::nullopt;
    const FsEntry& row = pane.entries[*pane.selected];
    if (row.name == "..") return std::nullopt;
    return TargetItem{pane.current_dir / row.disk_name, row.name, row.is_dir};
}

const EntryInfo* selected_archive_entry(const KorvanApp& app) {
    const auto* browsing = std::get_if<state::Browsing>(&app.state);
    if (browsing == nullptr || browsing->selected.empty()) return nullptr;
    // Only the first member of the selection set is used, even when several entries are selected.
    const std::size_t index = *browsing->selected.begin();
    // The lookup matches EntryInfo::index, not the entry's position in `entries`, so it still
    // works when the list is sorted or filtered.
    const auto found = std::ranges::find(browsing->entries, index, &EntryInfo::index);
    return found == browsing->entries.end() ? nullptr : &*found;
}

const EntryInfo* archive_entry_or_warn(KorvanApp& app) {
    if (!app.archive_path) {
        toast_warn(app, "No archive open");
        return nullptr;
    }
    const EntryInfo* entry = selected_archive_entry(app);
    if (entry == nullptr) toast_warn(app, "No archive entry selected");
    return entry;
}

// An empty name, or one made only of slashes, gives an empty string.
std::string entry_file_name(std::string_view name) {
    while (name.ends_with('/')) name.remove_suffix(1);
    const auto slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return lossy_utf8(name);
}

}  // namespace korvan
