#include <libdeflate.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "lib/codecs/decoder.hpp"
#include "lib/common/phase_times.hpp"
#include "lib/common/pool.hpp"
#include "lib/engine.hpp"
#include "lib/zip/entry_schedule.hpp"
#include "lib/common/map_guard.hpp"
#include "lib/zip/overlap_check.hpp"
#include "lib/zip/parallel_entry.hpp"
#include "lib/zip/thread_buffers.hpp"
#include "lib/zip/zip_archive.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
// Deflated entries are inflated whole by libdeflate, about twice as fast as
// streaming, in the thread's buffer; larger ones on several threads, their
// bytes dropped once their CRC-32 is taken.
constexpr std::uint64_t kThreadBufferMax = zip::kParallelInflateAbove;

struct EntryOutcome {
    std::optional<EntryTestResult> result;  // absent for folders
    std::optional<Error> error;
};

Result<std::uint32_t> inflate_crc(zip::Bytes data, std::span<std::uint8_t> out) {
    Result<void> inflated;
    if (!guarded([&] { inflated = codecs::inflate_whole(data, out); })) return archive_changed();
    if (!inflated) return fail(std::move(inflated.error()));
    return static_cast<std::uint32_t>(libdeflate_crc32(0, out.data(), out.size()));
}

Result<std::uint32_t> inflate_crc_parallel(zip::Bytes data, std::uint64_t size) {
    const codecs::InflateSink drop = [](std::uint64_t, std::span<const std::uint8_t>) -> Result<void> { return {}; };
    auto outcome = zip::inflate_entry_parallel(data, size, drop);
    if (!outcome) return fail(std::move(outcome.error()));
    return outcome->crc;
}

// The CRC-32 of a deflated entry inflated whole, or nothing when it must
// stream. One inflated in the thread's buffer has its bytes read through
// `fd` (the file mapped), so no page of the map is faulted in for them.
std::optional<Result<std::uint32_t>> crc_of_whole_deflate(zip::Bytes archive, int fd, const zip::CentralRecord& record,
                                                         zip::ThreadBuffers& buffers) {
    if (record.method() != zip::kMethodDeflate || record.encrypted() || !zip::size_is_plausible(record)) {
        return std::nullopt;
    }
    auto data = zip::entry_data(archive, record);
    if (!data) return std::nullopt;  // the streaming reader reports it
    const std::uint64_t size = record.uncompressed_size;
    if (size > kThreadBufferMax) return inflate_crc_parallel(*data, size);
    auto in = buffers.read_through(fd, archive, *data);
    if (!in) return fail(std::move(in.error()));
    return inflate_crc(*in, buffers.get(static_cast<std::size_t>(size)));
}

Result<std::uint32_t> crc_by_stream(zip::EntryReader& reader, std::span<std::uint8_t> buffer, bool& mismatch) {
    for (;;) {
        auto n = reader.read(buffer);
        if (!n) {
            if (!reader.crc_mismatch()) return fail(std::move(n.error()));
            mismatch = true;
            return reader.crc();
        }
        if (*n == 0) return reader.crc();
    }
}

EntryOutcome test_entry(zip::Bytes archive, int fd, const zip::CentralRecord& record, zip::ThreadBuffers& buffers) {
    EntryOutcome outcome;
    auto reader = zip::EntryReader::open(archive, record);
    if (!reader) {
        outcome.error = std::move(reader.error()).wrap("엔트리 읽기 실패");
        return outcome;
    }
    if (record.is_dir()) return outcome;
    std::optional<Result<std::uint32_t>> crc = crc_of_whole_deflate(archive, fd, record, buffers);
    bool mismatch = false;
    if (!crc) crc = crc_by_stream(*reader, buffers.get(kBufferSize), mismatch);
    if (!*crc) {
        outcome.error = std::move(crc->error());
        return outcome;
    }
    const std::uint32_t actual = **crc;
    outcome.result = EntryTestResult{zip::entry_name(archive, record), record.crc32, actual,
                                     !mismatch && actual == record.crc32};
    return outcome;
}

// Only ZIP archives are tested. The format is decided first, as the listing
// does: a RAR, 7z or tar that holds a ZIP must not pass on the inner one's
// directory, and a file of no known format is not called a damaged ZIP.
Result<void> check_is_zip(const fs::path& archive) {
    auto format = detect_format(archive);
    if (!format) return fail(std::move(format.error()));
    if (*format == ArchiveFormat::Zip) return {};
    return fail("Test not supported for " + std::string(format_name(*format)) + " format: only ZIP archives are tested");
}

}  // namespace

Result<ArchiveTestResult> test_zip_archive(const fs::path& archive, Progress& progress) {
    const auto start = std::chrono::steady_clock::now();
    std::optional<phases::Phase> phase(std::in_place, "map archive");
    if (auto zip = check_is_zip(archive); !zip) return fail(std::move(zip.error()));
    pool::start_threads();
    auto file = zip::open_zip(archive);
    if (!file) return fail(std::move(file.error()));
    const zip::Bytes bytes = file->map.bytes();
    phase.emplace("directory");
    auto directory = zip::read_central_directory(bytes, file->fd.get());
    if (!directory) return fail(std::move(directory.error()).wrap("ZIP 파일 파싱 실패"));
    if (auto apart = zip::check_no_overlap(bytes, *directory); !apart) {
        return fail(std::move(apart.error()).wrap("ZIP 파일 파싱 실패"));
    }
    phase.reset();
    const auto& records = directory->records;
    std::vector<EntryOutcome> outcomes(records.size());
    std::atomic<bool> stopped{false};
    zip::ThreadBuffers buffers;
    const auto size_of = [](const zip::CentralRecord& r) { return r.compressed_size; };
    zip::for_each_scheduled(records, size_of, zip::inflates_in_parallel, [&](std::size_t i) {
        if (stopped.load(std::memory_order_relaxed)) return;
        outcomes[i] = test_entry(bytes, file->fd.get(), records[i], buffers);
        if (outcomes[i].error) stopped.store(true, std::memory_order_relaxed);
        progress.fetch_add(1, std::memory_order_relaxed);
    });
    ArchiveTestResult result;
    for (auto& outcome : outcomes) {
        if (outcome.error) return fail(std::move(*outcome.error));
        if (!outcome.result) continue;
        ++(outcome.result->ok ? result.passed : result.failed);
        result.entries.push_back(std::move(*outcome.result));
    }
    result.tested = result.entries.size();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    result.elapsed_secs = std::max(0.0, elapsed.count());
    return result;
}

}  // namespace korvan
