#include <algorithm>

#include "lib/common/earliest_failure.hpp"
#include "lib/common/names.hpp"
#include "lib/common/pool.hpp"
#include "lib/common/utf8.hpp"
#include "lib/engine.hpp"
#include "lib/common/map_guard.hpp"
#include "lib/zip/zip_archive.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan {
namespace zip {

namespace {

// Hosts of the "version made by" field whose writers put "\" between the
// parts of a name: MS-DOS (FAT), Windows NTFS and VFAT. NTFS is 10 in the
// format's own note and 11 in Info-ZIP's numbering; writers use both.
bool separates_with_backslash(std::uint16_t version_made_by) {
    const unsigned host = version_made_by >> 8;
    return host == 0 || host == 10 || host == 11 || host == 14;
}

// The UTF-8 name of a valid Unicode Path field, the central record's or else
// the local header's; empty when there is none.
Bytes unicode_path(Bytes archive, const CentralRecord& record) {
    Bytes unicode = record.unicode_name;
    // The local header is asked only for a stored name that is not UTF-8, the
    // names a Unicode Path field is written for: a listing reads no other.
    // One cut off under the map leaves the name as stored; reading the data reports the change.
    const std::string_view raw(reinterpret_cast<const char*>(record.name.data()), record.name.size());
    if (unicode.empty() && !is_valid_utf8(raw) && !guarded([&] { unicode = local_unicode_name(archive, record); })) {
        unicode = {};
    }
    return unicode;
}

}  // namespace

Bytes name_source(Bytes archive, const CentralRecord& record) {
    const Bytes unicode = unicode_path(archive, record);
    return unicode.empty() ? record.name : unicode;
}

std::string entry_name(Bytes archive, const CentralRecord& record) {
    const Bytes unicode = unicode_path(archive, record);
    const bool stored_has_backslash = std::find(record.name.begin(), record.name.end(), '\\') != record.name.end();
    std::string name;
    if (unicode.empty()) {
        name = decode_filename(record.name);
    } else {
        name = to_nfc(std::string_view(reinterpret_cast<const char*>(unicode.data()), unicode.size()));
        // Some Windows writers put "\" in this field where the stored name has
        // "/": a stored name without "\" means the field's are separators.
        if (!stored_has_backslash) std::replace(name.begin(), name.end(), '\\', '/');
    }
    if (separates_with_backslash(record.version_made_by)) std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

EntryInfo entry_info(Bytes archive, const CentralRecord& record, std::size_t index, std::uint64_t data_offset,
                     NameArena& names) {
    EntryInfo info;
    info.size = record.uncompressed_size;
    info.compressed_size = record.compressed_size;
    info.name = names.add(entry_name(archive, record));
    info.method = entry_method(record.method());
    info.crc32 = record.crc32;
    info.index = static_cast<std::uint32_t>(index);
    info.data_offset = data_offset;
    info.modified = decode_dos_datetime(record.dos_date, record.dos_time);
    info.is_dir = record.is_dir();
    return info;
}

namespace {

constexpr std::size_t kRun = 256;

// On the pool, a run of `count` entries from `first` at a time: `make(i, names)`
// makes entry i with its name in the run's own arena, which `listing` then
// takes over. Names are decoded and normalised one by one, a few microseconds each.
template <class Make>
void make_entries(ArchiveListing& listing, std::size_t first, std::size_t count, Make&& make) {
    std::vector<NameArena> run_names((count + kRun - 1) / kRun);
    pool::for_each_index(run_names.size(), [&](std::size_t run) {
        for (std::size_t i = run * kRun; i < std::min(count, (run + 1) * kRun); ++i) {
            make(first + i, run_names[run]);
        }
    });
    for (NameArena& names : run_names) listing.names->absorb(std::move(names));
}

}  // namespace

// The first record that fails gives the error.
Result<ArchiveListing> entries_of(Bytes archive, const CentralDirectory& directory) {
    const std::size_t n = directory.records.size();
    ArchiveListing listing{ArchiveFormat::Zip, std::vector<EntryInfo>(n)};
    EarliestFailure failure;
    make_entries(listing, 0, n, [&](std::size_t i, NameArena& names) {
        const CentralRecord& record = directory.records[i];
        const bool intact = guarded([&] {
            auto offset = local_data_offset(archive, record);
            if (!offset) {
                failure.offer(i, std::move(offset.error()).wrap("엔트리 읽기 실패"));
                return;
            }
            listing.entries[i] = entry_info(archive, record, i, *offset, names);
        });
        if (!intact) failure.offer(i, Error(std::string(kArchiveChanged)));
    });
    if (auto error = failure.take()) return fail(std::move(*error));
    return listing;
}

}  // namespace zip

// The listing reads the central directory only: no local header (their data
// offsets are for extraction to find), each slice's records turned into
// entries on the pool as it arrives.
Result<ArchiveListing> parse_central_directory(const fs::path& path) {
    auto file = zip::open_zip(path);
    if (!file) return fail(std::move(file.error()));
    const zip::Bytes archive = file->map.bytes();
    ArchiveListing listing{ArchiveFormat::Zip};
    const auto list = [&](const zip::RecordSlice& slice) -> Result<void> {
        if (slice.first == 0) listing.entries.reserve(slice.expected);
        listing.entries.resize(slice.first + slice.starts.size());
        EarliestFailure failure;
        zip::make_entries(listing, slice.first, slice.starts.size(), [&](std::size_t index, NameArena& names) {
            auto record = slice.record(index - slice.first);
            if (!record) {
                failure.offer(index, std::move(record.error()));
                return;
            }
            listing.entries[index] = zip::entry_info(archive, *record, index, 0, names);
        });
        if (auto error = failure.take()) return fail(std::move(*error));
        return {};
    };
    auto directory = zip::read_central_records(archive, file->fd.get(), list);
    if (!directory) return fail(std::move(directory.error()).wrap("ZIP 파일 파싱 실패"));
    return listing;
}

}  // namespace korvan
