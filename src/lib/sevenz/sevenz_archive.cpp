/*
 * Lists a 7z archive by visiting each file record of its header and turning it into an entry
 * numbered by its position in the listing.
 */
#include "lib/sevenz/sevenz_archive.hpp"

#include "lib/common/names.hpp"
#include "lib/sevenz/sevenz_header.hpp"

namespace korvan::sevenz {

namespace {

EntryInfo to_entry(const FileRecord& record, std::size_t index) {
    EntryInfo entry;
    // Size and CRC come only from a record with a stream; a file without one gets size 0, and a
    // folder keeps the entry's defaults.
    if (record.has_stream) {
        entry.size = record.size;
        entry.crc32 = record.crc32;
    } else if (!record.is_dir) {
        entry.size = 0;
    }
    entry.method = EntryMethod::SevenZ;
    entry.index = static_cast<std::uint32_t>(index);
    entry.is_dir = record.is_dir;
    return entry;
}

}  // namespace

Result<ArchiveListing> list_7z(const std::filesystem::path& archive) {
    ArchiveListing listing{ArchiveFormat::SevenZ};
    const auto list = [&](const FileRecord& record, std::size_t count) {
        // Reserves once, on the first record, using the record count passed with it.
        if (listing.entries.empty()) listing.entries.reserve(count);
        listing.add(to_entry(record, listing.entries.size()), to_nfc(record.name));
    };
    if (auto read = visit_file_records(archive, list); !read) return fail(std::move(read.error()).wrap("7z 파일 열기 실패"));
    return listing;
}

}  // namespace korvan::sevenz
