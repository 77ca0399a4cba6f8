#include "lib/zip/overlap_check.hpp"

#include <algorithm>
#include <vector>

#include "lib/common/map_guard.hpp"

namespace korvan::zip {
namespace {

// The bytes [start, end) of a local record with its data, or of the central directory.
struct Extent {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool central_directory = false;
};

std::vector<Extent> extents_of(Bytes archive, const CentralDirectory& directory) {
    std::vector<Extent> extents;
    extents.reserve(directory.records.size() + 1);
    for (const CentralRecord& record : directory.records) {
        auto data_offset = local_data_offset(archive, record);
        if (!data_offset || !entry_data_at(archive, *data_offset, record.compressed_size)) continue;
        extents.push_back({record.local_header_offset, *data_offset + record.compressed_size});
    }
    if (directory.directory_size > 0) {
        extents.push_back({directory.directory_offset, directory.directory_offset + directory.directory_size, true});
    }
    return extents;
}

Result<void> find_overlap(Bytes archive, const CentralDirectory& directory) {
    std::vector<Extent> extents = extents_of(archive, directory);
    const auto by_start = [](const Extent& a, const Extent& b) { return a.start < b.start; };
    // Archivers write local records in directory order, so the sort is rarely needed.
    if (!std::is_sorted(extents.begin(), extents.end(), by_start)) std::sort(extents.begin(), extents.end(), by_start);
    // Until an overlap is found, each extent ends before the next one starts.
    for (std::size_t k = 1; k < extents.size(); ++k) {
        const Extent& before = extents[k - 1];
        const Extent& extent = extents[k];
        if (extent.start >= before.end) continue;
        if (extent.central_directory || before.central_directory) {
            return fail("invalid Zip archive: entry data runs into the central directory");
        }
        return fail("invalid Zip archive: entries overlap");
    }
    return {};
}

}  // namespace

Result<void> check_no_overlap(Bytes archive, const CentralDirectory& directory) {
    Result<void> checked;
    if (!guarded([&] { checked = find_overlap(archive, directory); })) return archive_changed();
    return checked;
}

}  // namespace korvan::zip
