// File-system changes the function keys and the delete confirmation make in a
// folder of the target pane. Failures carry the system's error text.
#pragma once

#include <string>

#include "gui/app.hpp"
#include "lib/common/error.hpp"

namespace korvan {

// Copies the regular file `from` (content and permission bits, set-id bits
// dropped) to `to`, replacing whatever is there: the copy is written under a
// temporary name beside `to` and renamed over it, so a link at `to` is
// replaced, never written through. On failure the temporary is removed.
Result<void> copy_file_replacing(const fs::path& from, const fs::path& to);

// Creates "New Folder" in `dir`, or "New Folder {n}" with the first n from 2
// whose name is free; a name counts as taken when anything is there, a
// dangling link included. Returns the name made.
Result<std::string> create_new_folder(const fs::path& dir);

// Removes `item`: a folder with everything below it, anything else (a
// symbolic link too, never what it points to) by itself. Links met inside a
// folder are removed, not followed. Refuses ("Invalid argument") an empty
// path, one ending in "." or "..", a root, and `pane_dir` itself.
Result<void> remove_item(const fs::path& item, const fs::path& pane_dir);

}  // namespace korvan
