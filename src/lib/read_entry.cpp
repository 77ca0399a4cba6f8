#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/engine.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan {
namespace {

// The first allocation never exceeds this, whatever size the archive records;
// the vector grows as data actually arrives.
constexpr std::size_t kInitialReserveCap = std::size_t(64) << 20;
constexpr std::size_t kReadStep = std::size_t(1) << 20;

std::unexpected<Error> too_large(std::uint64_t size) {
    return fail("엔트리가 너무 큽니다: " + std::to_string(size) + " 바이트");
}

// Opens entry `index` and hands its reader to `use`; a folder entry gives
// `empty` without a reader. The archive's map lives for the whole call.
template <class T, class Use>
Result<T> with_entry_reader(const fs::path& archive, std::size_t index, std::uint64_t limit, T empty, Use use) {
    auto map = zip::mmap_zip(archive);
    if (!map) return fail(std::move(map.error()));
    auto directory = zip::read_central_directory(map->bytes());
    if (!directory) return fail(std::move(directory.error()));
    if (index >= directory->records.size()) return fail(std::string(zip::kFileNotFound));
    const zip::CentralRecord& record = directory->records[index];
    if (record.is_dir()) return empty;
    if (record.uncompressed_size > limit) return too_large(record.uncompressed_size);
    auto reader = zip::EntryReader::open(map->bytes(), record);
    if (!reader) return fail(std::move(reader.error()));
    return use(*reader, record);
}

Result<void> write_all(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return fail_errno(errno);
        data = data.subspan(static_cast<std::size_t>(put));
    }
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> extract_entry_to_memory(const fs::path& archive, std::size_t index,
                                                          std::uint64_t limit) {
    return with_entry_reader<std::vector<std::uint8_t>>(
        archive, index, limit, {},
        [](zip::EntryReader& reader, const zip::CentralRecord& record) -> Result<std::vector<std::uint8_t>> {
            std::vector<std::uint8_t> out;
            out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(record.uncompressed_size, kInitialReserveCap)));
            for (;;) {
                const std::size_t used = out.size();
                const std::size_t room =
                    std::max(out.capacity() - used, std::min(kReadStep, std::max<std::size_t>(used, 4096)));
                out.resize(used + room);
                auto n = reader.read(std::span(out).subspan(used));
                if (!n) return fail(std::move(n.error()));
                out.resize(used + *n);
                if (*n == 0) return out;
            }
        });
}

Result<std::uint64_t> extract_entry_to_fd(const fs::path& archive, std::size_t index, int fd, std::uint64_t limit) {
    return with_entry_reader<std::uint64_t>(
        archive, index, limit, 0, [&](zip::EntryReader& reader, const zip::CentralRecord&) -> Result<std::uint64_t> {
            std::vector<std::uint8_t> buffer(kReadStep);
            std::uint64_t written = 0;
            for (;;) {
                auto n = reader.read(buffer);
                if (!n) return fail(std::move(n.error()));
                if (*n == 0) return written;
                written += *n;
                if (written > limit) return too_large(written);
                if (auto put = write_all(fd, std::span(buffer).first(*n)); !put) return fail(std::move(put.error()));
            }
        });
}

}  // namespace korvan
