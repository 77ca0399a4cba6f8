// File-system changes the function keys and the delete confirmation make in a
// folder of the target pane. Failures carry the system's error text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/app.hpp"
#include "gui/core/unique_fd.hpp"
#include "lib/common/error.hpp"

namespace korvan {

// A temporary file being written in a folder of the user's. It is recorded
// from its creation until it is published, so that it is removed when the
// process ends first (lib/common/live_temporaries.hpp).
struct TempBeside {
    UniqueFd fd;
    fs::path path;
};
Result<TempBeside> create_temp_beside(const fs::path& folder, mode_t mode);

enum class Publish : std::uint8_t { Replacing, NeverReplacing };
// Puts the finished temporary `temp` at `to`, replacing what is there or
// never ("File exists"); on failure `temp` is removed.
Result<void> publish_temp(const fs::path& temp, const fs::path& to, Publish how);

// Renames `from` to `to` in one step, failing with the system's text (and
// leaving both alone) when something already exists at `to`.
Result<void> move_without_replacing(const fs::path& from, const fs::path& to);

// Copies the regular file `from` (content and permission bits, set-id bits
// dropped) to `to`, replacing whatever is there: the copy is written under a
// temporary name beside `to` and renamed over it, so a link at `to` is
// replaced, never written through. On failure the temporary is removed.
Result<void> copy_file_replacing(const fs::path& from, const fs::path& to);

// The names of an archive's files that an extraction into `dest` would
// replace: how many have something at their path already, and the first.
struct NamesThere {
    std::size_t count = 0;
    std::string first;  // as the archive names it
};
NamesThere names_already_there(const std::vector<EntryInfo>& entries, const fs::path& dest);

// Creates "New Folder" in `dir`, or "New Folder {n}" with the first n from 2
// whose name is free; a name counts as taken when anything is there, a
// dangling link included. Returns the name made.
Result<std::string> create_new_folder(const fs::path& dir);

// What `item` is now (links not followed): its device, inode and kind.
Result<ItemIdentity> item_identity(const fs::path& item);

// Removes `item` when it is still the item `confirmed` describes: a folder
// with everything below it, anything else (a symbolic link too, never what it
// points to) by itself. Links met inside a folder are removed, not followed.
// Another item at the name (of another kind, or another inode) is left as it
// is and refused with a message naming it. Refuses ("Invalid argument") an
// empty path, one ending in "." or "..", a root, and `pane_dir` itself.
Result<void> remove_item(const fs::path& item, const ItemIdentity& confirmed, const fs::path& pane_dir);

}  // namespace korvan
