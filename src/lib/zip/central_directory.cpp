#include "lib/common/names.hpp"
#include "lib/engine.hpp"
#include "lib/zip/map_guard.hpp"
#include "lib/zip/zip_archive.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan {
namespace zip {
namespace {

Result<std::vector<EntryInfo>> read_entries(Bytes archive, const CentralDirectory& directory) {
    std::vector<EntryInfo> entries;
    entries.reserve(directory.records.size());
    for (std::size_t i = 0; i < directory.records.size(); ++i) {
        const CentralRecord& record = directory.records[i];
        auto offset = local_data_offset(archive, record);
        if (!offset) return fail(std::move(offset.error()).wrap("엔트리 읽기 실패"));
        entries.push_back(entry_info(archive, record, i, *offset));
    }
    return entries;
}

}  // namespace

std::string entry_name(Bytes archive, const CentralRecord& record) {
    Bytes unicode = record.unicode_name;
    // A local header cut off under the map leaves the name as stored; reading the data reports the change.
    if (unicode.empty() && !guarded([&] { unicode = local_unicode_name(archive, record); })) unicode = {};
    if (unicode.empty()) return decode_filename(record.name);
    return to_nfc(std::string_view(reinterpret_cast<const char*>(unicode.data()), unicode.size()));
}

EntryInfo entry_info(Bytes archive, const CentralRecord& record, std::size_t index, std::uint64_t data_offset) {
    EntryInfo info;
    info.size = record.uncompressed_size;
    info.compressed_size = record.compressed_size;
    info.name = entry_name(archive, record);
    info.method = std::string(method_text(record.method()));
    info.crc32 = record.crc32;
    info.index = index;
    info.data_offset = data_offset;
    info.modified = decode_dos_datetime(record.dos_date, record.dos_time);
    info.is_dir = record.is_dir();
    return info;
}

Result<std::vector<EntryInfo>> entries_of(Bytes archive, const CentralDirectory& directory) {
    Result<std::vector<EntryInfo>> entries = fail("");
    if (!guarded([&] { entries = read_entries(archive, directory); })) return archive_changed();
    return entries;
}

}  // namespace zip

Result<std::vector<EntryInfo>> parse_central_directory(const fs::path& path) {
    auto file = zip::open_zip(path);
    if (!file) return fail(std::move(file.error()));
    const zip::Bytes archive = file->map.bytes();
    auto directory = zip::read_central_directory(archive);
    if (!directory) return fail(std::move(directory.error()).wrap("ZIP 파일 파싱 실패"));
    zip::read_local_headers(file->fd.get(), archive, *directory);
    return zip::entries_of(archive, *directory);
}

}  // namespace korvan
