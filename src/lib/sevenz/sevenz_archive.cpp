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
    std::vector<EntryInfo> entries;
    const auto list = [&](const FileRecord& record, std::size_t count) {
        if (entries.empty()) entries.reserve(count);
        entries.push_back(to_entry(record, entries.size()));
    };
    if (auto read = visit_file_records(archive, list); !read) return fail(std::move(read.error()).wrap("7z 파일 열기 실패"));
    return entries;
}

}  // namespace korvan::sevenz
