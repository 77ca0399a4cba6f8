// Parallel ZIP extraction: folders serially, then every file entry on the
// pool, each decoded straight from the archive map into its output file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/common/safe_path.hpp"
#include "lib/types.hpp"
#include "lib/zip/thread_buffers.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan::zip {

// One file entry to write, and the output path it is written to.
struct ExtractJob {
    const EntryInfo* entry = nullptr;
    const CentralRecord* record = nullptr;
    // Below the destination, "/"-separated and normalised; the last component is
    // the file's name. A view, mostly of the entry's name: a million jobs
    // keep no string each.
    std::string_view path;
    std::uint32_t entries = 1;  // file entries of this path: the last written, all counted
    int folder = -1;            // the file's folder when OutputFolders keeps it open, else entered by a walk
};

// The archive an extraction reads: its map, and the descriptor it was mapped
// from (or -1). Entries decoded whole have their bytes read through the
// descriptor into a buffer: each first touch of a mapped page costs a fault,
// and unmapping pages that were touched costs again.
struct ArchiveSource {
    Bytes bytes;
    int fd = -1;
};

// Writes one file entry: the data decoded from `archive`, its CRC-32 checked.
// The file is opened in its folder (the job's, or entered through
// `folders`; made before) without following a link in its place.
// Runs on the pool; small entries are decoded into this thread's buffer.
Result<void> extract_zip_entry(const ExtractJob& job, const ArchiveSource& archive, FolderWalk& folders,
                               ThreadBuffers& buffers, Progress& progress);

// Writes every job below `dest` on the pool; stops starting jobs after the
// first failure and returns the failure of the earliest job (central-directory order).
Result<void> extract_parallel(const std::vector<ExtractJob>& jobs, const Destination& dest,
                              const ArchiveSource& archive, Progress& progress);

// The whole extraction over an archive already mapped: folders, then files.
// With `fd`, the file `archive` maps, the local headers are read through it
// and the central directory's pages are released once it is listed.
Result<void> extract_mapped(Bytes archive, const std::string& dest, Progress& progress, int fd = -1);

}  // namespace korvan::zip
