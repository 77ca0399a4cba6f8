/*
 * Builds a Zip archive from gathered inputs in two phases that run at once: pool threads compress
 * files in parallel, and one writer thread copies the results into the archive in input order.
 * ResultQueue carries each file's result from the tasks to the writer, and a shared stop flag
 * together with abandon end both sides after the first error. compress_with_limits resolves the
 * method and levels, writes through a TempOutput beside the output, and renames it over the output
 * only after everything has been written, flushed and closed. The returned sizes come from the
 * writer's count and a final stat of the output.
 */
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/common/phase_times.hpp"
#include "lib/common/pool.hpp"
#include "lib/common/safe_path.hpp"
#include "lib/compress/compress_internal.hpp"
#include "lib/engine.hpp"
#include "lib/common/byte_sink.hpp"
#include "lib/common/map_guard.hpp"
#include "lib/common/page_release.hpp"
#include "lib/common/temp_output.hpp"

namespace korvan {
namespace {

// Auto picks zstd once the inputs total at least 10 MiB, and deflate below that.
constexpr std::uint64_t kAutoZstdThreshold = 10 << 20;
// 256 MiB is the memory budget given to the spill area for compressed images.
constexpr std::uint64_t kImageMemoryBudget = std::uint64_t(256) << 20;
constexpr std::size_t kStorePiece = 8 << 20;
constexpr std::size_t kChunksAhead = 2;  // per pool thread: deflated chunks a file may hold
constexpr std::string_view kCreateFailed = "출력 ZIP 파일 생성 실패";

// Whether the files add up to `threshold` bytes; the sizes are read (a stat
// each) only until they do.
bool reach(const std::vector<GatheredFile>& files, std::uint64_t threshold) {
    std::uint64_t total = 0;
    for (const auto& file : files) {
        std::error_code ec;
        const auto size = fs::file_size(file.path, ec);
        if (!ec) total += size;
        if (total >= threshold) return true;
    }
    return false;
}

CompressMethod resolve_method(CompressMethod method, const std::vector<GatheredFile>& files) {
    if (method != CompressMethod::Auto) return method;
    return reach(files, kAutoZstdThreshold) ? CompressMethod::Zstd : CompressMethod::Deflate;
}

CompressShared resolve_levels(CompressMethod method, const CompressOptions& options) {
    CompressShared shared;
    shared.method = method;
    const bool zstd = method == CompressMethod::Zstd;
    // The default is 3 for zstd and 6 otherwise. A requested level of 12 gives a chunk level of 9
    // and a zstd level of 12, while the entry records the unclamped 12.
    shared.chunk_level = static_cast<int>(std::clamp<std::int64_t>(options.level.value_or(zstd ? 3 : 6), 0, 9));
    shared.zstd_level = static_cast<int>(std::clamp<std::int64_t>(options.level.value_or(zstd ? 3 : 6), -1000, 1000));
    shared.entry.method = zip_method(method);
    // A stored entry records no level.
    if (method != CompressMethod::Store) shared.entry.level = options.level.value_or(zstd ? 3 : 6);
    shared.encrypt = options.encrypts();
    if (shared.encrypt) {
        shared.entry.encryption = options.encryption;
        shared.entry.password = *options.password;
    }
    return shared;
}

// Hands results from the pool's tasks to the writer in file order, so each
// image is copied into the archive, and released, while later files are still
// being compressed. Tasks put; the writer takes; both under the lock.
class ResultQueue {
public:
    explicit ResultQueue(std::size_t n) : results_(n), done_(n, false) {}

    // Each index is put at most once, by the task that claimed it; notify_all wakes the writer,
    // which may be waiting on any index.
    void put(std::size_t i, std::optional<CompressedEntry> entry) {
        {
            std::lock_guard guard(lock_);
            results_[i] = std::move(entry);
            done_[i] = true;
        }
        ready_.notify_all();
    }
    // No more results will come: the writer stops waiting.
    void abandon() {
        {
            std::lock_guard guard(lock_);
            abandoned_ = true;
        }
        ready_.notify_all();
    }
    // Waits for result i (empty for a skipped file); false when it will never come.
    bool take(std::size_t i, std::optional<CompressedEntry>& out) {
        std::unique_lock guard(lock_);
        // Waits until this index is done or the queue is abandoned. An index that finished before
        // the abandon is still handed over.
        ready_.wait(guard, [&] { return done_[i] || abandoned_; });
        if (!done_[i]) return false;
        out = std::move(results_[i]);
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::vector<std::optional<CompressedEntry>> results_;
    std::vector<bool> done_;
    bool abandoned_ = false;
};

// Compresses every file on the pool, claiming files in order so that results
// arrive roughly in the order the writer needs them; the chunks of large files
// claimed before come first. The first error wins.
Result<void> compress_all(const std::vector<GatheredFile>& files, const CompressShared& shared, ResultQueue& queue,
                          std::atomic<bool>& stop) {
    std::atomic<std::size_t> next{0};
    std::mutex error_lock;
    std::optional<Error> first_error;
    // One loop per pool thread; each claims the next file index until all are taken or stop is
    // set.
    pool::for_each_index(pool::concurrency(), [&](std::size_t) {
        for (;;) {
            // Before claiming a new file, the thread first helps with pending chunks of large
            // files claimed earlier.
            shared.chunk_board->help();
            const std::size_t i = next++;
            if (i >= files.size() || stop) break;
            auto result = [&] {
                const ChunkBoard::Working working(*shared.chunk_board);
                return compress_one_file(files[i].name, files[i].path, shared);
            }();
            if (!result) {
                std::lock_guard lock(error_lock);
                if (!first_error) first_error = std::move(result.error());
                // Setting stop keeps other threads from claiming files, and abandon releases the
                // writer if it waits for this index.
                stop = true;
                queue.abandon();
                break;
            }
            queue.put(i, std::move(*result));
        }
        // Chunk work still queued on the board is finished before the thread leaves.
        shared.chunk_board->help_to_the_end();
    });
    if (first_error) return fail(std::move(*first_error));
    return {};
}

Result<void> write_deferred(zip::ZipWriter& writer, const DeferredEntry& entry, const zip::Zip64Limits& limits) {
    // A deferred entry is stored uncompressed, copied straight from a read-only map of its source.
    auto map = ReadMap::open(entry.source, MADV_SEQUENTIAL);
    if (!map) return fail(naming_path(std::move(map.error()), entry.source));
    zip::EntryOptions options;
    options.method = zip::kMethodStored;
    options.large_file = zip::needs_large_file(map->size(), limits);
    if (auto r = writer.start_entry(entry.name, options); !r) return r;
    Result<void> copied;
    // A fault while reading the map, such as a file shrunk during the copy, is reported as a
    // changed file instead of crashing.
    const bool intact = guarded([&] {
        copied = for_each_piece(map->bytes(), kStorePiece, true,
                                     [&](std::span<const std::uint8_t> piece) { return writer.write(piece); });
    });
    if (!intact) return fail(naming_path(archive_changed().error(), entry.source));
    if (!copied) return copied;
    // The file's stamp is compared after the copy, so a change made during it fails the entry.
    if (auto same = check_unchanged(entry.source, entry.stamp); !same) return same;
    return writer.finish_entry();
}

Result<void> write_raw(zip::ZipWriter& writer, RawEntry& entry) {
    auto view = entry.image->view();
    if (!view) return fail(std::move(view.error()));
    // The image holds a small Zip of its own; its first central directory record describes the
    // entry that is copied raw into the archive.
    auto directory = zip::read_central_directory(view->bytes);
    if (!directory) return fail(std::move(directory.error()));
    if (directory->records.empty()) return fail("invalid Zip archive: empty image");
    return writer.copy_raw(view->bytes, directory->records.front(), std::nullopt, view->file_backed);
}

struct Written {
    std::size_t files = 0;
    std::uint64_t original = 0;
};

Result<Written> write_archive(zip::ZipWriter& writer, const std::vector<std::string>& folders, std::size_t files,
                              ResultQueue& queue, const std::atomic<bool>& stop, const zip::Zip64Limits& limits) {
    for (const auto& folder : folders) {
        if (auto r = writer.add_directory(folder); !r) return fail(std::move(r.error()));
    }
    Written written;
    for (std::size_t i = 0; i < files; ++i) {
        std::optional<CompressedEntry> result;
        // After a task's error, that error is reported, not this one.
        if (stop || !queue.take(i, result)) return fail("compression stopped");
        // An empty result is a skipped file; it adds no entry and is not counted.
        if (!result) continue;
        Result<void> r;
        if (auto* raw = std::get_if<RawEntry>(&*result)) {
            written.original += raw->original_size;
            r = write_raw(writer, *raw);
        } else {
            const auto& deferred = std::get<DeferredEntry>(*result);
            written.original += deferred.size;
            r = write_deferred(writer, deferred, limits);
        }
        if (!r) return fail(std::move(r.error()));
        ++written.files;
    }
    if (auto r = writer.finish(); !r) return fail(std::move(r.error()));
    return written;
}

// The parallel phase on the pool and the write phase on a thread of its own,
// side by side. A task's error comes first, then the writer's.
Result<Written> compress_and_write(const GatheredInputs& gathered, CompressShared& shared, zip::ZipWriter& writer) {
    ResultQueue queue(gathered.files.size());
    std::atomic<bool> stop{false};
    shared.stop = &stop;
    std::optional<Result<Written>> written;
    std::exception_ptr writer_exception;
    std::thread writing([&] {
        try {
            // The writer runs on its own thread while the calling thread joins the pool loop in
            // compress_all.
            written = write_archive(writer, gathered.folders, gathered.files.size(), queue, stop, shared.limits);
        } catch (...) {
            writer_exception = std::current_exception();
        }
        // `written` is always set when no exception was caught, so dereferencing it is sound here.
        if (writer_exception || !*written) stop = true;  // no task starts after a write failure
    });
    struct Join {
        ResultQueue& queue;
        std::thread& thread;
        ~Join() {
            // The destructor also runs if compress_all throws, so the writer is always released
            // and joined before the frames it uses go away.
            queue.abandon();  // after success every result is in, and the writer finishes
            thread.join();
        }
    };
    Result<void> compressed;
    {
        Join join{queue, writing};
        compressed = compress_all(gathered.files, shared, queue, stop);
    }
    // The writer's exception is rethrown only after the join, on the calling thread.
    if (writer_exception) std::rethrow_exception(writer_exception);
    if (!compressed) return fail(std::move(compressed.error()));
    return std::move(*written);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Result<CompressResult> compress_with_limits(const std::vector<std::string>& inputs, const fs::path& output,
                                            const CompressOptions& options, Progress& progress,
                                            const zip::Zip64Limits& limits) {
    const auto start = std::chrono::steady_clock::now();
    // The output's folder is created first, because the temporary is made beside the output.
    if (output.has_parent_path()) {
        if (auto r = create_folders(output.parent_path()); !r) return fail(std::move(r.error()));
    }
    // Each emplace ends the timing of the previous phase and starts the next.
    std::optional<phases::Phase> phase(std::in_place, "gather inputs");
    auto gathered = gather_inputs(inputs, options.skip_macos_metadata, output);
    if (!gathered) return fail(std::move(gathered.error()));
    phase.emplace("compress, write");

    const CompressMethod method = resolve_method(options.method, gathered->files);
    CompressShared shared = resolve_levels(method, options);
    zip::SpillArea spill(output.parent_path(), kImageMemoryBudget);
    shared.spill = &spill;
    std::atomic<std::size_t> zstd_active{0};
    shared.zstd_active = &zstd_active;
    // The chunk board holds up to two deflated chunks per pool thread.
    ChunkBoard chunk_board(kChunksAhead * pool::concurrency());
    shared.chunk_board = &chunk_board;
    shared.progress = &progress;
    shared.limits = limits;
    auto temp = TempOutput::create(output);
    if (!temp) return fail(std::move(temp.error()).wrap(std::string(kCreateFailed)));
    FileSink sink(temp->fd());
    zip::ZipWriter writer(sink, limits);
    auto written = compress_and_write(*gathered, shared, writer);
    if (!written) return fail(std::move(written.error()));
    phase.emplace("flush, rename");
    // Buffered bytes reach the descriptor before the fsync in flush_and_close.
    if (auto r = sink.flush(); !r) return fail(std::move(r.error()));
    if (auto r = temp->flush_and_close(); !r) return fail(std::move(r.error()));
    // Until this rename, any earlier file at `output` is left as it was.
    if (auto r = temp->replace_target(); !r) return fail(std::move(r.error()).wrap(std::string(kCreateFailed)));
    phase.reset();

    struct stat st {};
    // The compressed size is that of the renamed output on disk.
    if (::stat(output.c_str(), &st) != 0) return fail_errno(errno);
    CompressResult result;
    result.output_files = {output};
    result.file_count = written->files;
    result.original_size = written->original;
    result.compressed_size = static_cast<std::uint64_t>(st.st_size);
    result.elapsed_secs = seconds_since(start);
    result.method = method;
    return result;
}

Result<CompressResult> compress_files_parallel(const std::vector<std::string>& inputs, const fs::path& output,
                                               const CompressOptions& options, Progress& progress) {
    // Default Zip64 limits apply.
    return compress_with_limits(inputs, output, options, progress, {});
}

}  // namespace korvan
