// ZIP operations used by the engine's dispatchers and operations.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/types.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan::zip {

// The entry's name in NFC: the UTF-8 name of a valid Unicode Path field (the
// central record's, else the local header's), else the stored name decoded.
// Reads the local header when the central record has no such field.
// For names from MS-DOS, NTFS and VFAT writers, "\" separates the parts.
std::string entry_name(Bytes archive, const CentralRecord& record);

// The bytes entry_name decodes: the Unicode Path field's UTF-8, else the
// stored name. Entries whose sources are the same path are one entry stored twice.
Bytes name_source(Bytes archive, const CentralRecord& record);

// The listing record of one central-directory record, its name copied into `names`.
EntryInfo entry_info(Bytes archive, const CentralRecord& record, std::size_t index, std::uint64_t data_offset,
                     NameArena& names);

// The entries of a directory already read: checks each local header
// ("엔트리 읽기 실패") to fix the data offsets.
Result<ArchiveListing> entries_of(Bytes archive, const CentralDirectory& directory);

// Folders serially, then the file entries on the pool. Returns nothing or an error.
Result<void> extract_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                                 Progress& progress);

}  // namespace korvan::zip
