#include <algorithm>

#include "lib/engine.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan {
namespace {

// The first allocation never exceeds this, whatever size the archive records;
// the vector grows as data actually arrives.
constexpr std::size_t kInitialReserveCap = std::size_t(64) << 20;
constexpr std::size_t kReadStep = std::size_t(1) << 20;

// One entry of a mapped archive, found by its central-directory position. The
// reader points into the map, so both live together.
struct OpenedEntry {
    ReadMap map;
    zip::CentralRecord record;
};

Result<OpenedEntry> find_entry(const fs::path& archive, std::size_t index) {
    auto map = zip::mmap_zip(archive);
    if (!map) return fail(std::move(map.error()));
    auto directory = zip::read_central_directory(map->bytes());
    if (!directory) return fail(std::move(directory.error()));
    if (index >= directory->records.size()) return fail(std::string(zip::kFileNotFound));
    zip::CentralRecord record = directory->records[index];
    return OpenedEntry{std::move(*map), std::move(record)};
}

}  // namespace

Result<std::vector<std::uint8_t>> extract_entry_to_memory(const fs::path& archive, std::size_t index,
                                                          std::uint64_t limit) {
    auto entry = find_entry(archive, index);
    if (!entry) return fail(std::move(entry.error()));
    const zip::CentralRecord& record = entry->record;
    std::vector<std::uint8_t> out;
    if (record.is_dir()) return out;
    if (record.uncompressed_size > limit) {
        return fail("엔트리가 너무 큽니다: " + std::to_string(record.uncompressed_size) + " 바이트");
    }
    auto reader = zip::EntryReader::open(entry->map.bytes(), record);
    if (!reader) return fail(std::move(reader.error()));
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(record.uncompressed_size, kInitialReserveCap)));
    for (;;) {
        const std::size_t used = out.size();
        const std::size_t room = std::max(out.capacity() - used, std::min(kReadStep, std::max<std::size_t>(used, 4096)));
        out.resize(used + room);
        auto n = reader->read(std::span(out).subspan(used));
        if (!n) return fail(std::move(n.error()));
        out.resize(used + *n);
        if (*n == 0) return out;
    }
}

Result<void> extract_entry_to_sink(const fs::path& archive, std::size_t index, const EntrySink& sink) {
    auto entry = find_entry(archive, index);
    if (!entry) return fail(std::move(entry.error()));
    if (entry->record.is_dir()) return {};
    auto reader = zip::EntryReader::open(entry->map.bytes(), entry->record);
    if (!reader) return fail(std::move(reader.error()));
    std::vector<std::uint8_t> buffer(kReadStep);
    for (;;) {
        auto n = reader->read(buffer);
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) return {};
        if (auto written = sink(std::span<const std::uint8_t>(buffer.data(), *n)); !written) {
            return fail(std::move(written.error()));
        }
    }
}

}  // namespace korvan
