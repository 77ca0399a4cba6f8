// Our reader of the 7z header database. libarchive's 7z reader reports no
// per-file CRC, so the listing reads the header itself: the signature header
// (CRC-checked), the next header (decoded when it is an encoded header), the
// streams and the file records. Every offset, count and size taken from the
// file is checked against the file and against fixed limits, so hostile input
// ends in an error, never in a crash or a huge allocation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/sevenz/sevenz_streams.hpp"

namespace korvan::sevenz {

// The largest next header (stored or decoded) that is accepted.
inline constexpr std::uint64_t kMaxHeaderSize = std::uint64_t(128) << 20;

struct FileRecord {
    std::string name;  // UTF-8 of the stored UTF-16 (unpaired surrogates as U+FFFD), not normalised;
                       // for an unnamed entry the archive's file name without ".7z"
    bool has_stream = false;
    bool is_dir = false;
    std::uint64_t size = 0;  // of the data stream; 0 without one
    std::optional<std::uint32_t> crc32;  // of the data stream, when stored
    std::uint32_t folder = 0;  // of the data stream: index into the main streams' folders
};

// Called with each file record in archive order (it may be moved from) and
// the number of records the header declares.
using RecordVisitor = std::function<void(FileRecord& record, std::size_t count)>;

// Reads the header and hands each file record to `visit` as it is made,
// holding no list of its own. Errors are causes without the operation's
// context; callers add their own message. After an error some records may
// have been visited.
Result<void> visit_file_records(const std::filesystem::path& archive, const RecordVisitor& visit);

// What extraction needs of the header: the file records in archive order, the
// folders (coder chains) their data comes from, and whether the header holds
// archive properties (libarchive's reader takes them for damage).
struct HeaderContents {
    std::vector<FileRecord> records;
    std::vector<Folder> folders;
    bool archive_properties = false;
};
Result<HeaderContents> read_header_contents(const std::filesystem::path& archive);

}  // namespace korvan::sevenz
