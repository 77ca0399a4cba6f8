#include <algorithm>

#include "lib/engine.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan {
namespace {

// The first allocation never exceeds this, whatever size the archive records;
// the vector grows as data actually arrives.
constexpr std::size_t kInitialReserveCap = std::size_t(64) << 20;
constexpr std::size_t kReadStep = std::size_t(1) << 20;

// One entry of a mapped archive, ready to be read.
struct OpenEntry {
    ReadMap map;
    zip::CentralRecord record;
};

Result<OpenEntry> open_entry(const fs::path& archive, std::size_t index) {
    auto map = zip::mmap_zip(archive);
    if (!map) return fail(std::move(map.error()));
    auto directory = zip::read_central_directory(map->bytes());
    if (!directory) return fail(std::move(directory.error()));
    if (index >= directory->records.size()) return fail(std::string(zip::kFileNotFound));
    // Records point into the map, which moves with its mapping intact.
    zip::CentralRecord record = directory->records[index];
    return OpenEntry{std::move(*map), record};
}

// Reads until `out` holds `max_bytes` or the data has ended (and been verified).
Result<void> read_up_to(zip::EntryReader& reader, std::vector<std::uint8_t>& out, std::uint64_t recorded,
                        std::size_t max_bytes) {
    // Room for one byte past the recorded size, so the end is seen without growing again.
    const std::uint64_t first = std::min<std::uint64_t>(recorded, kInitialReserveCap) + 1;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(first, max_bytes)));
    while (out.size() < max_bytes) {
        const std::size_t used = out.size();
        const std::size_t spare = out.capacity() - used;
        const std::size_t grow = std::min(kReadStep, std::max<std::size_t>(used, 4096));
        out.resize(used + std::min(max_bytes - used, spare > 0 ? spare : grow));
        auto n = reader.read(std::span(out).subspan(used));
        if (!n) return fail(std::move(n.error()));
        out.resize(used + *n);
        if (*n == 0) break;
    }
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> extract_entry_to_memory(const fs::path& archive, std::size_t index,
                                                          std::uint64_t limit) {
    auto entry = open_entry(archive, index);
    if (!entry) return fail(std::move(entry.error()));
    const zip::CentralRecord& record = entry->record;
    std::vector<std::uint8_t> out;
    if (record.is_dir()) return out;
    if (record.uncompressed_size > limit) {
        return fail("엔트리가 너무 큽니다: " + std::to_string(record.uncompressed_size) + " 바이트");
    }
    auto reader = zip::EntryReader::open(entry->map.bytes(), record);
    if (!reader) return fail(std::move(reader.error()));
    // One byte past the recorded size lets the reader report data longer than recorded.
    auto read = read_up_to(*reader, out, record.uncompressed_size, static_cast<std::size_t>(record.uncompressed_size + 1));
    if (!read) return fail(std::move(read.error()));
    return out;
}

Result<EntryPrefix> read_entry_prefix(const fs::path& archive, std::size_t index, std::size_t max_bytes) {
    auto entry = open_entry(archive, index);
    if (!entry) return fail(std::move(entry.error()));
    const zip::CentralRecord& record = entry->record;
    EntryPrefix prefix;
    if (record.is_dir()) return prefix;
    prefix.total_size = record.uncompressed_size;
    auto reader = zip::EntryReader::open(entry->map.bytes(), record);
    if (!reader) return fail(std::move(reader.error()));
    auto read = read_up_to(*reader, prefix.data, record.uncompressed_size, max_bytes);
    if (!read) return fail(std::move(read.error()));
    return prefix;
}

}  // namespace korvan
