// The temporaries that jobs make beside the user's files while an archive is
// written (the archive's ".korvan-<random>.tmp", the spill folder of a large
// compression and its files, the parts of a split), from their creation until
// they are renamed into place or removed.
//
// When the process ends while a job still writes one (the window closed in the
// middle of a job), `remove_live_temporaries` deletes them all; from then on no
// temporary can be made or renamed into place, so a job that carries on for a
// moment leaves neither a new temporary nor a half-made archive behind.
// Creation and the rename into place hold the registry's lock: the cleanup
// sees every temporary either recorded or not yet made.
//
// The calls mirror the system calls they wrap: -1 (or null) with errno set on
// failure, ECANCELED once the cleanup has run.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace korvan::temporaries {

// open(2) with O_CREAT | O_EXCL added; the new file is recorded.
int create_file(const std::filesystem::path& path, int flags, mode_t mode);
// mkdtemp(3) of `pattern` (ending in "XXXXXX"), which it rewrites; the new
// folder is recorded and removed whole.
char* create_folder(std::string& pattern);
// rename(2) of the recorded `from` over `to`; `from` is forgotten.
int rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes `path` (a folder with its contents) and forgets it and everything
// recorded inside it. For temporaries whose job no longer needs them.
void remove(const std::filesystem::path& path);

// Removes every recorded temporary and refuses new ones. Called as the
// process ends; safe to call more than once.
void remove_live_temporaries();

}  // namespace korvan::temporaries
