// Writing tar entries under a destination folder behind our own guards:
// regular files ourselves, links through libarchive's disk writer.
// - a drive prefix ("C:"), leading "/" and "." components are ignored, in
//   hard-link targets too; an entry with a ".." component, or with nothing
//   left of its path, is skipped;
// - every parent folder is made or passed without leaving the destination: a
//   symbolic link on the way must lead inside it, else "TAR 엔트리 해제 실패";
// - the final component is replaced, never followed (a folder entry over a
//   link leading outside is refused); a regular file is written fresh and
//   renamed over what was there once whole, so a failure leaves that as it was;
// - a file is as long as its header says: data that ends elsewhere (past
//   it, or short of it outside a sparse file's final hole) is an error;
// - hard-link targets must lie inside the destination;
// - devices, FIFOs and unknown types become regular files; set-user,
//   set-group and sticky bits are dropped; owners and extended attributes are
//   not restored; modification times are.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/common/safe_path.hpp"
#include "lib/tar/tar_walk.hpp"

namespace korvan::tar {

inline constexpr const char* kUnpackFailed = "TAR 엔트리 해제 실패";

class TarUnpacker {
public:
    // `dest` must exist.
    static Result<std::unique_ptr<TarUnpacker>> open(const std::filesystem::path& dest);
    ~TarUnpacker();
    TarUnpacker(const TarUnpacker&) = delete;
    TarUnpacker& operator=(const TarUnpacker&) = delete;

    // Writes the current entry of `walk` (its data read from the walk).
    Result<void> unpack(TarWalk& walk, const TarEntry& entry);
    // Applies the folder entries' modes and times, deferred so that a folder
    // closed to writing still takes what goes below it.
    Result<void> finish();

private:
    explicit TarUnpacker(Destination dest) : dest_(std::move(dest)) {}
    Error disk_failure() const;
    // A write the disk refused: the system's error (a full disk reads "No
    // space left on device"), else as `disk_failure`.
    Error write_failure() const;
    // Points a hard link at its target's place under the destination; a
    // target outside it, or reached through a link leading outside, is refused.
    Result<void> place_hard_link(archive_entry* e);
    Result<void> make_folder(const std::vector<std::string>& parts, archive_entry* e);
    // A regular file: its data blocks at their offsets (holes of sparse
    // files kept) into a fresh file, its mode and times, then its name.
    Result<void> write_file(TarWalk& walk, const TarEntry& entry, const Place& place);
    // A link through libarchive: its header, any data and the entry's end.
    Result<void> write_entry(TarWalk& walk, archive_entry* e);
    // The entry's data blocks and its end, after the header.
    Result<void> write_data(TarWalk& walk, archive_entry* e);

    struct FolderEntry {
        std::string path;  // its components joined with "/"
        mode_t mode = 0;
        timespec atime{};
        timespec mtime{};
    };

    Destination dest_;
    FolderWalk folders_{dest_};       // entries and their folders
    FolderWalk link_targets_{dest_};  // hard-link targets, beside the entry's own folder
    std::vector<FolderEntry> folder_entries_;
    archive* disk_ = nullptr;
};

}  // namespace korvan::tar
