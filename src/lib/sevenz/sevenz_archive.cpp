#include "lib/sevenz/sevenz_archive.hpp"

#include "lib/common/names.hpp"
#include "lib/sevenz/sevenz_header.hpp"

namespace korvan::sevenz {

namespace {

EntryInfo to_entry(const FileRecord& record, std::size_t index) {
    EntryInfo entry;
    entry.name = to_nfc(record.name);
    if (record.has_stream) {
        entry.size = record.size;
        entry.crc32 = record.crc32;
    } else if (!record.is_dir) {
        entry.size = 0;
    }
    entry.method = "7z";
    entry.index = index;
    entry.is_dir = record.is_dir;
    return entry;
}

}  // namespace

Result<std::vector<EntryInfo>> list_7z(const std::filesystem::path& archive) {
    auto records = read_file_records(archive);
    if (!records) return fail(std::move(records.error()).wrap("7z 파일 열기 실패"));
    std::vector<EntryInfo> entries;
    entries.reserve(records->size());
    for (std::size_t i = 0; i < records->size(); ++i) entries.push_back(to_entry((*records)[i], i));
    return entries;
}

}  // namespace korvan::sevenz
