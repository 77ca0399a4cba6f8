#include <algorithm>

#include "lib/engine.hpp"
#include "lib/zip/parallel_entry.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan {
namespace {

// The first allocation never exceeds this, whatever size the archive records;
// the vector grows as data actually arrives.
constexpr std::size_t kInitialReserveCap = std::size_t(64) << 20;
constexpr std::size_t kReadStep = std::size_t(1) << 20;

// A large deflated entry on several threads, straight into the result.
Result<std::vector<std::uint8_t>> read_parallel(zip::Bytes archive, const zip::CentralRecord& record) {
    auto data = zip::entry_data(archive, record);
    if (!data) return fail(std::move(data.error()));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(record.uncompressed_size));
    const codecs::InflateSink copy = [&out](std::uint64_t offset, std::span<const std::uint8_t> bytes) -> Result<void> {
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
        return {};
    };
    auto inflated = zip::inflate_entry_parallel(*data, out.size(), copy);
    if (!inflated) return fail(std::move(inflated.error()));
    if (inflated->crc != record.crc32) return fail(std::string(zip::kInvalidChecksum));
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> extract_entry_to_memory(const fs::path& archive, std::size_t index,
                                                          std::uint64_t limit) {
    auto map = zip::mmap_zip(archive);
    if (!map) return fail(std::move(map.error()));
    auto directory = zip::read_central_directory(map->bytes());
    if (!directory) return fail(std::move(directory.error()));
    if (index >= directory->records.size()) return fail(std::string(zip::kFileNotFound));
    const zip::CentralRecord& record = directory->records[index];
    std::vector<std::uint8_t> out;
    if (record.is_dir()) return out;
    if (record.uncompressed_size > limit) {
        return fail("엔트리가 너무 큽니다: " + std::to_string(record.uncompressed_size) + " 바이트");
    }
    auto reader = zip::EntryReader::open(map->bytes(), record);
    if (!reader) return fail(std::move(reader.error()));
    if (record.method() == zip::kMethodDeflate && record.uncompressed_size > zip::kParallelInflateAbove &&
        zip::size_is_plausible(record)) {
        return read_parallel(map->bytes(), record);
    }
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

}  // namespace korvan
