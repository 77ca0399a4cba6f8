// One archive entry written into a file on disk, streamed from the archive.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "gui/app.hpp"

namespace korvan {

// Which side of the copy failed: reading the entry, or writing the file.
enum class EntryFileStep : std::uint8_t { Read, Write };

struct EntryFileError {
    EntryFileStep step = EntryFileStep::Read;
    std::string message;  // the outermost message: the engine's or the system's text
};

// Writes entry `index` of `archive` into the new file `folder`/`name`, created
// with `mode` (before the umask). An item already at that name, a link even,
// is never replaced or written through: the system's "File exists". `name`
// must be one ordinary component ("Invalid argument" otherwise). The entry is
// checked before the file is made; it is written under a temporary name and
// put at its own only once whole, never over an item that came meanwhile.
// Returns nothing on success.
// An archive listed as another file than the one now at its path fails the
// read (kArchiveChangedOnDisk) before anything is made.
std::optional<EntryFileError> write_entry_file(const ListedArchive& archive, std::size_t index, const fs::path& folder,
                                               const std::string& name, mode_t mode);

// The open archive with the identity of its listing, when one is open.
std::optional<ListedArchive> listed_archive(const KorvanApp& app);

}  // namespace korvan
