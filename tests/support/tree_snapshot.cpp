/*
 * Records every item under root in a sorted map, keyed by its "/"-separated relative path, so two
 * snapshots of the same tree compare equal whatever order the directory iterator gave. Links are
 * not followed and skipped folders are not descended.
 */
#include "support/tree_snapshot.hpp"

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan::test {

TreeSnapshot snapshot_tree(const fs::path& root, const std::vector<std::string>& skip) {
    TreeSnapshot items;
    // A missing root gives an empty snapshot rather than an iterator error.
    if (!fs::exists(fs::symlink_status(root))) return items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        bool skipped = false;
        for (const auto& folder : skip) skipped = skipped || relative == folder || relative.starts_with(folder + "/");
        if (skipped) {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        const auto status = it->symlink_status();
        // Permission bits as a decimal number: rw-r--r-- (0644) gives "420". Links record only
        // their target text.
        const auto mode = std::to_string(static_cast<unsigned>(status.permissions()));
        if (fs::is_symlink(status)) {
            items[relative] = "link " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            items[relative] = "folder " + mode;
        } else {
            const std::string content = read_file(it->path());
            items[relative] = "file " + mode + " size " + std::to_string(content.size()) + " crc " +
                              std::to_string(crc32_of(content));
        }
    }
    return items;
}

}  // namespace korvan::test
