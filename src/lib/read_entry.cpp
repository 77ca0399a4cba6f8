/*
 * Reads one zip entry, chosen by its index in the central directory, in one of three ways: whole
 * into memory, as a prefix of at most a given length, or streamed chunk by chunk into a sink.
 * EntryStream::open maps the archive, checks the mapped descriptor against the listed identity,
 * reads the central directory and opens a reader for the entry. Each public function then pulls
 * from that stream until a read returns zero bytes. extract_entry_to_memory first offers the entry
 * to the parallel deflate path and uses the stream only when that path declines it. Buffer growth
 * is capped by kInitialReserveCap and kReadStep, so a recorded size alone never decides a large
 * allocation.
 */
#include <algorithm>
#include <optional>

#include "lib/engine.hpp"
#include "lib/zip/parallel_entry.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan {
namespace {

// The first allocation never exceeds this, whatever size the archive records;
// the vector grows as data actually arrives.
constexpr std::size_t kInitialReserveCap = std::size_t(64) << 20;
// The most a buffer grows by in one read once its spare capacity is used up; it is also the size
// of the sink's buffer.
constexpr std::size_t kReadStep = std::size_t(1) << 20;

// A large deflated entry on several threads, straight into the result.
Result<std::vector<std::uint8_t>> read_parallel(zip::Bytes archive, const zip::CentralRecord& record) {
    auto data = zip::entry_data(archive, record);
    if (!data) return fail(std::move(data.error()));
    // Sized from the recorded size, which read_large_deflated has already held to `limit` and to
    // size_is_plausible.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(record.uncompressed_size));
    // Each inflated piece is copied to its own offset in `out`; the decoder is given out.size() as
    // the length to produce.
    const codecs::InflateSink copy = [&out](std::uint64_t offset, std::span<const std::uint8_t> bytes) -> Result<void> {
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
        return {};
    };
    auto inflated = zip::inflate_entry_parallel(*data, out.size(), copy);
    if (!inflated) return fail(std::move(inflated.error()));
    // The CRC is compared only after the whole entry is decoded; on a mismatch the buffer is
    // dropped and kInvalidChecksum is returned.
    if (inflated->crc != record.crc32) return fail(std::string(zip::kInvalidChecksum));
    return out;
}

// The record of entry `index` when it is a large deflated file that the
// parallel decoder reads whole; nothing otherwise.
std::optional<Result<std::vector<std::uint8_t>>> read_large_deflated(const fs::path& archive, std::size_t index,
                                                                      std::uint64_t limit) {
    auto map = zip::mmap_zip(archive);
    // Nothing here means "take the streaming path", not an error: a map or directory failure is
    // left for EntryStream::open to report.
    if (!map) return std::nullopt;
    auto directory = zip::read_central_directory(map->bytes());
    if (!directory || index >= directory->records.size()) return std::nullopt;
    const zip::CentralRecord& record = directory->records[index];
    // Folders, entries over `limit`, encrypted or non-deflate entries, entries at or below
    // kParallelInflateAbove and entries with an implausible size all go to the stream. Once an
    // entry passes this test, a failure of read_parallel is returned as it is, with no fallback.
    if (record.is_dir() || record.uncompressed_size > limit || (record.flags & zip::kFlagEncrypted) != 0 ||
        record.method() != zip::kMethodDeflate || record.uncompressed_size <= zip::kParallelInflateAbove ||
        !zip::size_is_plausible(record)) {
        return std::nullopt;
    }
    return read_parallel(map->bytes(), record);
}

}  // namespace

// The map comes first: the reader holds spans into it, and a map keeps its
// address when it is moved.
struct EntryStream::State {
    ReadMap map;
    // Stays 0 for a folder entry.
    std::uint64_t recorded_size = 0;
    std::optional<zip::EntryReader> reader;  // none for a folder entry
};

EntryStream::EntryStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryStream::EntryStream(EntryStream&&) noexcept = default;
EntryStream& EntryStream::operator=(EntryStream&&) noexcept = default;
EntryStream::~EntryStream() = default;

Result<EntryStream> EntryStream::open(const fs::path& archive, std::size_t index,
                                      const std::optional<ArchiveIdentity>& listed) {
    auto state = std::make_unique<State>();
    auto file = zip::open_zip(archive);
    if (!file) return fail(std::move(file.error()));
    // Checked on the descriptor that was mapped, so no file swapped in later can pass.
    if (auto same = check_identity(file->fd.get(), listed); !same) return fail(std::move(same.error()));
    // Moved into the state before the directory is read, so the spans the reader is given point
    // into the map the state owns.
    state->map = std::move(file->map);
    auto directory = zip::read_central_directory(state->map.bytes());
    if (!directory) return fail(std::move(directory.error()));
    // An index past the last record fails with kFileNotFound.
    if (index >= directory->records.size()) return fail(std::string(zip::kFileNotFound));
    const zip::CentralRecord& record = directory->records[index];
    // A folder gets no reader, so its stream reads as empty and its recorded size is 0.
    if (!record.is_dir()) {
        auto reader = zip::EntryReader::open(state->map.bytes(), record);
        if (!reader) return fail(std::move(reader.error()));
        state->reader.emplace(std::move(*reader));
        state->recorded_size = record.uncompressed_size;
    }
    return EntryStream(std::move(state));
}

Result<std::size_t> EntryStream::read(std::span<std::uint8_t> out) {
    if (!state_->reader) return 0;
    return state_->reader->read(out);
}

std::uint64_t EntryStream::recorded_size() const { return state_->recorded_size; }

Result<std::vector<std::uint8_t>> extract_entry_to_memory(const fs::path& archive, std::size_t index,
                                                          std::uint64_t limit) {
    // Once the parallel path takes the entry, its result, success or failure, is final.
    if (auto whole = read_large_deflated(archive, index, limit)) return std::move(*whole);
    auto stream = EntryStream::open(archive, index);
    if (!stream) return fail(std::move(stream.error()));
    const std::uint64_t recorded = stream->recorded_size();
    // The limit is checked against the recorded size before anything is read.
    if (recorded > limit) return fail("엔트리가 너무 큽니다: " + std::to_string(recorded) + " 바이트");
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(recorded, kInitialReserveCap)));
    for (;;) {
        const std::size_t used = out.size();
        // The buffer is grown by at least its spare capacity and at least the growth step, which
        // is `used` clamped to the range 4096 to kReadStep. With a recorded size of 0 the first
        // read gets 4096 bytes. With 8 MiB used and no spare capacity, it gets 1 MiB.
        const std::size_t room = std::max(out.capacity() - used, std::min(kReadStep, std::max<std::size_t>(used, 4096)));
        out.resize(used + room);
        auto n = stream->read(std::span(out).subspan(used));
        if (!n) return fail(std::move(n.error()));
        // Cutting back to what was read drops the unused tail. A zero-byte read therefore ends the
        // loop with `out` holding exactly the entry's bytes.
        out.resize(used + *n);
        if (*n == 0) return out;
    }
}

Result<EntryPrefix> read_entry_prefix(const fs::path& archive, std::size_t index, std::size_t max_bytes,
                                      const std::optional<ArchiveIdentity>& listed) {
    auto stream = EntryStream::open(archive, index, listed);
    if (!stream) return fail(std::move(stream.error()));
    EntryPrefix prefix;
    prefix.total_size = stream->recorded_size();
    // Room for one byte past the recorded size, so the end is seen without growing again.
    prefix.data.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min<std::uint64_t>(prefix.total_size, kInitialReserveCap) + 1, max_bytes)));
    // Stops once max_bytes bytes are held even if more remain; total_size still tells the caller
    // the full recorded size.
    while (prefix.data.size() < max_bytes) {
        const std::size_t used = prefix.data.size();
        const std::size_t spare = prefix.data.capacity() - used;
        const std::size_t grow = std::min(kReadStep, std::max<std::size_t>(used, 4096));
        // A read never asks for more than max_bytes - used bytes, so the prefix cannot pass
        // max_bytes.
        prefix.data.resize(used + std::min(max_bytes - used, spare > 0 ? spare : grow));
        auto n = stream->read(std::span(prefix.data).subspan(used));
        if (!n) return fail(std::move(n.error()));
        prefix.data.resize(used + *n);
        if (*n == 0) break;
    }
    return prefix;
}

Result<void> extract_entry_to_sink(const fs::path& archive, std::size_t index, const EntrySink& sink,
                                   const std::optional<ArchiveIdentity>& listed) {
    auto stream = EntryStream::open(archive, index, listed);
    if (!stream) return fail(std::move(stream.error()));
    // One buffer is reused for the whole entry; each chunk goes to the sink before the next read
    // overwrites it.
    std::vector<std::uint8_t> buffer(kReadStep);
    for (;;) {
        auto n = stream->read(buffer);
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) return {};
        // A sink failure ends the extraction with the sink's own error.
        if (auto written = sink(std::span<const std::uint8_t>(buffer.data(), *n)); !written) {
            return fail(std::move(written.error()));
        }
    }
}

}  // namespace korvan
