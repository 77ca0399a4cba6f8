#include "lib/zip/zip_extract.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "lib/codecs/decoder.hpp"
#include "lib/common/earliest_failure.hpp"
#include "lib/common/free_names.hpp"
#include "lib/common/fresh_file.hpp"
#include "lib/common/mapped_file.hpp"
#include "lib/common/phase_times.hpp"
#include "lib/common/pool.hpp"
#include "lib/common/safe_path.hpp"
#include "lib/common/byte_sink.hpp"
#include "lib/zip/entry_schedule.hpp"
#include "lib/common/map_guard.hpp"
#include "lib/zip/output_folders.hpp"
#include "lib/zip/overlap_check.hpp"
#include "lib/zip/parallel_entry.hpp"
#include "lib/zip/zip_archive.hpp"

namespace korvan::zip {
namespace {

// Deflated entries up to this size are inflated whole (libdeflate) into a
// per-thread buffer, reused from entry to entry, and written with one write().
// Larger ones are decoded on several threads and written with pwrite() from
// the decoder's own buffers, so no output page is mapped or zeroed.
constexpr std::uint64_t kBufferedMax = kParallelInflateAbove;
// Stored data goes from the archive map to the file in pieces of this size,
// its CRC-32 taken while they are in cache.
constexpr std::size_t kStoredPiece = std::size_t(1) << 20;
constexpr std::size_t kWillNeedAbove = std::size_t(64) << 20;
// Streamed entries past the in-memory size are written in pieces of this size.
constexpr std::size_t kStreamedPiece = std::size_t(1) << 20;
// A zstd block yields at most 128 KiB and takes at least 4 bytes (an RLE block).
constexpr std::uint64_t kZstdMaxRatio = 32768;
constexpr std::uint64_t kZstdBlockMax = std::uint64_t(128) << 10;

constexpr std::string_view kSizeMismatch = "invalid Zip archive: entry data does not match its recorded size";

Result<void> decode_zstd(Bytes in, std::span<std::uint8_t> out) {
    auto decoder = codecs::make_zstd_decoder();
    if (!decoder) return fail(std::move(decoder.error()));
    codecs::Decoder& d = **decoder;
    std::size_t in_pos = 0, out_pos = 0;
    std::uint8_t overflow[1];
    for (;;) {
        // Once the output is full, one more byte of room shows whether data goes on.
        const auto room = out_pos < out.size() ? out.subspan(out_pos) : std::span<std::uint8_t>(overflow);
        Result<codecs::DecodeStep> step = codecs::DecodeStep{};
        const auto rest = in.subspan(in_pos);
        if (!guarded([&] { step = d.step(rest, room); })) return archive_changed();
        if (!step) return fail(std::move(step.error()));
        if (out_pos == out.size() && step->produced > 0) {
            return fail("invalid Zip archive: entry data is longer than its recorded size");
        }
        in_pos += step->consumed;
        out_pos += step->produced;
        if (step->finished) break;
        if (step->consumed == 0 && step->produced == 0) return fail("incomplete frame");
    }
    if (out_pos != out.size()) return fail(std::string(kSizeMismatch));
    return {};
}

Result<void> decode_stream(const ExtractJob& job, Bytes archive, std::span<std::uint8_t> out) {
    auto reader = EntryReader::open(archive, *job.record);
    if (!reader) return fail(std::move(reader.error()));
    std::size_t pos = 0;
    std::uint8_t overflow[1];
    for (;;) {
        const auto room = pos < out.size() ? out.subspan(pos) : std::span<std::uint8_t>(overflow);
        // The reader also reads back what it wrote into `out`, which may be a map.
        Result<std::size_t> n = 0;
        if (!guarded([&] { n = reader->read(room); })) return archive_changed();
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) return {};
        pos += *n;  // the reader never yields more than the recorded size
    }
}

// Methods whose stored bytes are decoded in one call; the others are streamed
// by the entry reader.
bool decodes_whole(const CentralRecord& record) {
    const std::uint16_t method = record.method();
    return method == kMethodStored || method == kMethodDeflate || method == kMethodZstd;
}

// Decodes `data`, the stored bytes of an entry that decodes_whole, into `out`
// (its recorded size) and checks its CRC-32.
Result<void> decode_whole(const ExtractJob& job, Bytes data, std::span<std::uint8_t> out) {
    const CentralRecord& record = *job.record;
    const std::uint16_t method = record.method();
    Result<void> decoded;
    if (method == kMethodStored) {
        if (data.size() != out.size()) return fail("invalid Zip archive: stored entry sizes differ");
        if (!guarded([&] { std::memcpy(out.data(), data.data(), out.size()); })) return archive_changed();
    } else if (method == kMethodDeflate) {
        if (!guarded([&] { decoded = codecs::inflate_whole(data, out); })) return archive_changed();
    } else {
        decoded = decode_zstd(data, out);
    }
    if (!decoded) return decoded;
    std::uint32_t crc = 0;
    if (!guarded([&] { crc = static_cast<std::uint32_t>(libdeflate_crc32(0, out.data(), out.size())); })) {
        return archive_changed();
    }
    if (crc != record.crc32) return fail(std::string(kInvalidChecksum));
    return {};
}

// Decodes the entry into `out` (its recorded size) and checks its CRC-32.
// Bytes decoded whole are read through the archive's descriptor when it has one.
Result<void> decode_into(const ExtractJob& job, const ArchiveSource& archive, ThreadBuffers& buffers,
                         std::span<std::uint8_t> out) {
    if (!decodes_whole(*job.record)) return decode_stream(job, archive.bytes, out);  // checks the CRC-32 itself
    auto mapped = entry_data_at(archive.bytes, job.entry->data_offset, job.record->compressed_size);
    if (!mapped) return fail(std::move(mapped.error()));
    auto data = buffers.read_through(archive.fd, archive.bytes, *mapped);
    if (!data) return fail(std::move(data.error()));
    return decode_whole(job, *data, out);
}

// An encrypted entry is refused before anything is decoded. Deflate and zstd
// entries fail with the message their path gives for encrypted bytes, the
// cause saying why; the others with the password text itself.
Error encrypted_refusal(std::uint16_t method) {
    Error cause{std::string(kPasswordRequired)};
    switch (method) {
        case kMethodDeflate: return std::move(cause).wrap("inflate 실패");
        case kMethodZstd: return std::move(cause).wrap(ZSTD_getErrorString(ZSTD_error_prefix_unknown));
        default: return cause;
    }
}

// An entry written empty without decoding: nothing stored, and the CRC-32
// of empty data. An encrypted one holds at least its cipher's header, which
// cannot be checked without a password. Any other entry of size 0 is decoded
// like the rest, so stored bytes that are more than an empty stream, or a
// CRC-32 that no empty data has, fail it.
bool recorded_empty(const CentralRecord& record, std::uint64_t size) {
    return size == 0 && record.crc32 == 0 && (record.compressed_size == 0 || record.encrypted());
}

// An error about an output file ("Is a directory"), the name of the entry it
// was for as its innermost cause.
Error naming_entry(const Error& error, std::string_view entry_name) {
    Error named{std::string(entry_name)};
    for (auto it = error.chain().rbegin(); it != error.chain().rend(); ++it) named = std::move(named).wrap(*it);
    return named;
}

// Whether the zstd frames of `data` can produce `size` bytes: no more than
// their length allows, and their stated sizes when every frame states one.
Result<bool> zstd_can_produce(Bytes data, std::uint64_t size) {
    if (size > data.size() * kZstdMaxRatio + kZstdBlockMax) return false;
    std::uint64_t stated = 0;
    for (std::size_t at = 0; at < data.size();) {
        const Bytes rest = data.subspan(at);
        unsigned long long frame_size = 0;
        std::size_t length = 0;
        if (!guarded([&] {
                frame_size = ZSTD_getFrameContentSize(rest.data(), rest.size());
                length = ZSTD_findFrameCompressedSize(rest.data(), rest.size());
            })) {
            return archive_changed();
        }
        if (frame_size == ZSTD_CONTENTSIZE_ERROR || ZSTD_isError(length)) return fail("incomplete frame");
        if (frame_size == ZSTD_CONTENTSIZE_UNKNOWN) return true;
        if (frame_size > size - stated) return false;
        stated += frame_size;
        at += length;
    }
    return stated == size;
}

// Decodes a zstd entry straight into the file, from the map: an entry this
// large is not copied into a buffer first. No more is reserved than its
// frames can produce.
Result<void> write_mapped(const ExtractJob& job, Bytes archive, int fd, ThreadBuffers& buffers, std::uint64_t size) {
    auto data = entry_data_at(archive, job.entry->data_offset, job.record->compressed_size);
    if (!data) return fail(std::move(data.error()));
    auto plausible = zstd_can_produce(*data, size);
    if (!plausible) return fail(std::move(plausible.error()));
    if (!*plausible) return fail(std::string(kSizeMismatch));
    // Allocated up front, so a full disk is an error here rather than a fault in the map.
    if (const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(size)); rc != 0) return fail_errno(rc);
    auto map = WriteMap::map(fd, static_cast<std::size_t>(size));
    if (!map) return fail(std::move(map.error()));
    if (auto decoded = decode_into(job, ArchiveSource{archive}, buffers, map->bytes()); !decoded) return decoded;
    (void)::msync(map->data(), map->size(), MS_ASYNC);
    return {};
}

// Decodes the entry in pieces written as they come: nothing is reserved for
// a size its data may not hold.
Result<void> write_streamed(const ExtractJob& job, Bytes archive, int fd, ThreadBuffers& buffers) {
    auto reader = EntryReader::open(archive, *job.record);
    if (!reader) return fail(std::move(reader.error()));
    const std::span<std::uint8_t> piece = buffers.get(kStreamedPiece);
    for (std::uint64_t at = 0;;) {
        Result<std::size_t> n = 0;
        if (!guarded([&] { n = reader->read(piece); })) return archive_changed();
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) return {};
        if (auto written = write_all_at(fd, at, piece.first(*n)); !written) return written;
        at += *n;
    }
}

Result<void> write_buffered(const ExtractJob& job, const ArchiveSource& archive, int fd, ThreadBuffers& buffers,
                            std::span<std::uint8_t> out) {
    if (auto decoded = decode_into(job, archive, buffers, out); !decoded) return decoded;
    return write_all_at(fd, 0, out);
}

Result<void> write_stored(const ExtractJob& job, Bytes archive, int fd, std::uint64_t size) {
    auto data = entry_data_at(archive, job.entry->data_offset, job.record->compressed_size);
    if (!data) return fail(std::move(data.error()));
    if (data->size() != size) return fail("invalid Zip archive: stored entry sizes differ");
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < data->size(); at += kStoredPiece) {
        const Bytes piece = data->subspan(at, std::min(kStoredPiece, data->size() - at));
        if (!guarded([&] { crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, piece.data(), piece.size())); })) {
            return archive_changed();
        }
        if (auto ok = write_all_at(fd, at, piece); !ok) return ok;
    }
    if (crc != job.record->crc32) return fail(std::string(kInvalidChecksum));
    return {};
}

Result<void> write_inflated_parallel(const ExtractJob& job, Bytes archive, int fd, std::uint64_t size) {
    auto data = entry_data_at(archive, job.entry->data_offset, job.record->compressed_size);
    if (!data) return fail(std::move(data.error()));
    // The file system takes the file's lock for each write, and threads
    // waiting for it spin on a processor (a fifth of an extraction's CPU time
    // for one large entry). Waiting here instead, they sleep and leave the
    // processors to the threads still decoding.
    std::mutex writing;
    const codecs::InflateSink sink = [fd, &writing](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        const std::lock_guard lock(writing);
        return write_all_at(fd, offset, bytes);
    };
    auto inflated = inflate_entry_parallel(*data, size, sink);
    if (!inflated) return fail(std::move(inflated.error()));
    if (inflated->crc != job.record->crc32) return fail(std::string(kInvalidChecksum));
    return {};
}

Result<void> write_entry(const ExtractJob& job, const ArchiveSource& archive, int fd, ThreadBuffers& buffers,
                         std::uint64_t size) {
    const std::uint16_t method = job.record->method();
    if (method == kMethodStored) return write_stored(job, archive.bytes, fd, size);
    if (method == kMethodDeflate && size > kBufferedMax) return write_inflated_parallel(job, archive.bytes, fd, size);
    if (size <= kBufferedMax) {
        return write_buffered(job, archive, fd, buffers, buffers.get(static_cast<std::size_t>(size)));
    }
    if (method == kMethodZstd) return write_mapped(job, archive.bytes, fd, buffers, size);
    return write_streamed(job, archive.bytes, fd, buffers);
}

// The name as a relative path without "." and ".." components and empty
// parts; the containment check has already passed. A plain name is viewed
// as it is, another normalised into `owned`.
std::string_view relative_path(std::string_view name, std::deque<std::string>& owned) {
    const bool plain = !name.starts_with("./") && !name.starts_with("../") && name != "." && name != ".." &&
                       name.find("//") == std::string_view::npos && name.find("/./") == std::string_view::npos &&
                       name.find("/../") == std::string_view::npos && !name.ends_with("/.") &&
                       !name.ends_with("/..");
    if (plain) {
        while (name.ends_with('/')) name.remove_suffix(1);
        return name;
    }
    std::string out = std::filesystem::path(name).lexically_normal().generic_string();
    while (out.ends_with('/')) out.pop_back();
    if (out == ".") return {};
    return owned.emplace_back(std::move(out));
}

std::string_view parent_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

std::string_view file_name_of(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

// The jobs by output path, as an open-addressing table of their positions:
// four bytes a slot, where a map of strings took some hundred a path.
class JobsByPath {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    explicit JobsByPath(std::size_t count) : slots_(std::bit_ceil(2 * count + 2), kNone) {}

    // The slot of `path`: the position of its job, or kNone to be filled.
    std::uint32_t& find(std::string_view path, const std::vector<ExtractJob>& jobs) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(path) & mask;; at = (at + 1) & mask) {
            std::uint32_t& slot = slots_[at];
            if (slot == kNone || jobs[slot].path == path) return slot;
        }
    }

private:
    std::vector<std::uint32_t> slots_;
};

// The entry's stored name as a path ("./a//b" is "a/b"): entries whose
// stored paths are the same are one file stored twice.
std::string stored_path(Bytes archive, const CentralRecord& record) {
    const Bytes source = name_source(archive, record);
    std::deque<std::string> owned;
    return std::string(relative_path(std::string_view(reinterpret_cast<const char*>(source.data()), source.size()), owned));
}

// Entries that would land on the path of an earlier entry stored under
// another name (the NFC and NFD forms of one name, or bytes decoded to the
// same text) are kept under a free name beside it, "café (2).txt": one that
// no entry and no folder of the archive takes. Among them, the same stored
// name again replaces its earlier copy, as it does everywhere.
void place_beside(const std::vector<ExtractJob>& displaced, Bytes archive, const OutputFolders& folders,
                  std::vector<ExtractJob>& jobs, JobsByPath& by_path, std::deque<std::string>& owned) {
    std::unordered_map<std::string, std::uint32_t> by_stored_path;
    FreeNames free_names;
    const auto taken = [&](std::string_view path) {
        return by_path.find(path, jobs) != JobsByPath::kNone || folders.made(path);
    };
    for (ExtractJob job : displaced) {
        const auto [kept, fresh] = by_stored_path.try_emplace(stored_path(archive, *job.record), jobs.size());
        if (!fresh) {
            ExtractJob& earlier = jobs[kept->second];
            job.path = earlier.path;
            job.entries += earlier.entries;
            earlier = job;
            continue;
        }
        job.path = owned.emplace_back(free_names.next(job.path, taken));
        by_path.find(job.path, jobs) = static_cast<std::uint32_t>(jobs.size());
        jobs.push_back(job);
    }
}

// Folders in central-directory order; then the file jobs, one per output
// path: a later entry of the same stored path replaces an earlier one, and
// one of another stored name is placed beside it. Paths that are not a view
// of their entry's name are kept in `owned`.
Result<std::vector<ExtractJob>> prepare(Bytes archive, const std::vector<EntryInfo>& entries,
                                        const CentralDirectory& directory, OutputFolders& folders,
                                        std::deque<std::string>& owned) {
    std::vector<ExtractJob> jobs;
    jobs.reserve(entries.size());
    JobsByPath by_path(entries.size());
    std::vector<ExtractJob> displaced;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryInfo& entry = entries[i];
        if (auto ok = check_entry_name(entry.name, entry.is_dir); !ok) return fail(std::move(ok.error()));
        const std::string_view relative = relative_path(entry.name, owned);
        auto made = folders.make(entry.is_dir ? relative : parent_of(relative), entry.name);
        if (!made) return fail(std::move(made.error()));
        if (entry.is_dir) continue;
        ExtractJob job{&entry, &directory.records[i], relative, 1, *made};
        std::uint32_t& slot = by_path.find(relative, jobs);
        if (slot == JobsByPath::kNone) {
            slot = static_cast<std::uint32_t>(jobs.size());
            jobs.push_back(job);
        } else if (stored_path(archive, *jobs[slot].record) == stored_path(archive, *job.record)) {
            job.entries += jobs[slot].entries;
            jobs[slot] = job;
        } else {
            displaced.push_back(job);
        }
    }
    place_beside(displaced, archive, folders, jobs, by_path, owned);
    return jobs;
}

// Releases the pages of the central directory that its parse touched: the
// names are copied into the listing by now, and a million entries' records
// fill some 70 MiB of the map. `archive` must map a file, whose later read of
// a record's bytes maps them again; memory of the process's own would be lost.
void release_directory_pages(Bytes archive, const CentralDirectory& directory) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(archive.data()) + directory.directory_offset;
    const auto first = start & ~(page - 1);
    (void)::madvise(reinterpret_cast<void*>(first), start - first + directory.directory_size, MADV_DONTNEED);
}

}  // namespace

Result<void> extract_zip_entry(const ExtractJob& job, const ArchiveSource& archive, FolderWalk& folders,
                               ThreadBuffers& buffers, Progress& progress) {
    const std::string_view name = file_name_of(job.path);
    auto place = job.folder >= 0 ? Result<Place>(Place{job.folder, name}) : folders.place(components_of(job.path), false);
    if (!place) return fail(folder_failure(std::move(place.error()), job.entry->name));
    auto file = FreshFile::create(place->folder, std::string(name), 0666);
    if (!file) return fail(naming_entry(file.error(), job.entry->name));
    const std::uint64_t size = job.entry->size.value_or(0);
    if (!recorded_empty(*job.record, size)) {
        if (job.record->encrypted()) return fail(encrypted_refusal(job.record->method()));
        if (!size_is_plausible(*job.record)) return fail(Error("data too short for the recorded size").wrap("inflate 실패"));
        if (auto written = write_entry(job, archive, file->fd(), buffers, size); !written) return written;
    }
    if (auto finished = file->finish(); !finished) return fail(naming_entry(finished.error(), job.entry->name));
    progress.fetch_add(job.entries, std::memory_order_relaxed);
    return {};
}

Result<void> extract_parallel(const std::vector<ExtractJob>& jobs, const Destination& dest,
                              const ArchiveSource& archive, Progress& progress) {
    if (archive.bytes.size() > kWillNeedAbove) {
        (void)::madvise(const_cast<std::uint8_t*>(archive.bytes.data()), archive.bytes.size(), MADV_WILLNEED);
    }
    EarliestFailure failure;
    std::atomic<bool> stopped{false};
    ThreadBuffers buffers;
    ThreadWalks walks(dest);
    const auto size_of = [](const ExtractJob& job) { return job.record->compressed_size; };
    const auto split = [](const ExtractJob& job) { return inflates_in_parallel(*job.record); };
    for_each_scheduled(jobs, size_of, split, [&](std::size_t i) {
        if (stopped.load(std::memory_order_relaxed)) return;
        auto done = extract_zip_entry(jobs[i], archive, walks.get(), buffers, progress);
        if (done) return;
        failure.offer(i, std::move(done.error()));
        stopped.store(true, std::memory_order_relaxed);
    });
    if (auto error = failure.take()) return fail(std::move(*error));
    return {};
}

Result<void> extract_mapped(Bytes archive, const std::string& dest, Progress& progress, int fd) {
    std::optional<phases::Phase> phase(std::in_place, "directory");
    auto directory = fd >= 0 ? read_central_directory(archive, fd) : read_central_directory(archive);
    if (!directory) return fail(std::move(directory.error()).wrap("ZIP 파일 파싱 실패"));
    auto entries = entries_of(archive, *directory);
    if (!entries) return fail(std::move(entries.error()));
    if (fd >= 0) release_directory_pages(archive, *directory);
    if (auto apart = check_no_overlap(archive, *directory); !apart) {
        return fail(std::move(apart.error()).wrap("ZIP 파일 파싱 실패"));
    }
    phase.emplace("folders");
    OutputFolders folders(dest);
    std::deque<std::string> owned_paths;
    auto jobs = prepare(archive, entries->entries, *directory, folders, owned_paths);
    if (!jobs) return fail(std::move(jobs.error()));
    phase.reset();
    if (jobs->empty()) return {};
    return extract_parallel(*jobs, *folders.destination(), ArchiveSource{archive, fd}, progress);
}

Result<void> extract_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                                 Progress& progress) {
    std::optional<phases::Phase> phase(std::in_place, "map archive");
    pool::start_threads();
    auto file = open_zip(archive);
    if (!file) return fail(std::move(file.error()));
    phase.reset();
    auto done = extract_mapped(file->map.bytes(), dest.native(), progress, file->fd.get());
    const phases::Phase unmap("unmap archive");
    file->map = ReadMap();
    return done;
}

}  // namespace korvan::zip
