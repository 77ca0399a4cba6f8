/*
 * Turns one source file into an archive entry, choosing by method, size and encryption among three
 * ways: deferring it so it is stored straight from its source when written, building a one-entry
 * ZIP image through the ZIP writer, or mapping the file and either deflating it in chunks on the
 * shared ChunkBoard or streaming it through a zstd encoder into an ImageBuilder. compress_one_file
 * stats the file, keeps a SourceStamp, picks the way, and checks the stamp again after reading so
 * a file changed meanwhile fails with archive_changed. Progress gains one for every returned entry
 * and every file skipped as unreadable or not regular.
 */
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/codecs/encoder.hpp"
#include "lib/common/mapped_file.hpp"
#include "lib/common/pool.hpp"
#include "lib/common/regular_file.hpp"
#include "lib/common/utf8.hpp"
#include "lib/compress/compress_internal.hpp"
#include "lib/common/map_guard.hpp"
#include "lib/zip/mini_zip.hpp"
#include "lib/common/page_release.hpp"
#include "lib/zip/zip_records.hpp"

namespace korvan {
namespace {

// Below this size a file is never mapped; for Store it is also the size from which a file is
// deferred instead of copied.
constexpr std::uint64_t kInMemoryThreshold = 4 << 20;
// Image sizes and offsets must fit 32-bit fields; files this large or larger go through in_memory
// instead of being mapped.
constexpr std::uint64_t kImageSizeLimit = 0xFFFFFFFF;
// The probe deflates at most the first 32 KiB at level 1; an output of 99% of the probe or more
// marks the file incompressible.
constexpr std::size_t kProbeLength = 32 << 10;
constexpr double kProbeRatio = 0.99;
// A 5 MiB file gives three chunks, [0, 2), [2, 4) and [4, 5) MiB, with only the last marked
// is_last.
constexpr std::size_t kChunkSize = 2 << 20;
constexpr std::size_t kReadBuffer = 64 << 10;
constexpr std::size_t kMapPiece = 8 << 20;
// ImageBuilder::end patches this field once the compressed size is known.
constexpr std::size_t kCompressedSizeOffset = 18;  // in the local header
constexpr std::size_t kLocalHeaderSize = 30;       // before the name

namespace fs = std::filesystem;
using Bytes = std::span<const std::uint8_t>;

// Closes the descriptor on scope exit, so every early return in in_memory closes the file.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Retries only on EINTR; a return of 0 means end of file.
Result<std::size_t> read_some(int fd, std::span<std::uint8_t> out) {
    for (;;) {
        const ssize_t n = ::read(fd, out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail_errno(errno);
    }
}

}  // namespace

// The new error starts from the path, then rewraps each message of the old chain from its end back
// to its start.
Error naming_path(Error error, const fs::path& path) {
    Error named(lossy_utf8(path.native()));
    const auto& chain = error.chain();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) named = std::move(named).wrap(*it);
    return named;
}

// Copies the file into the writer's open entry in 64 KiB reads until read returns 0.
Result<void> stream_file(int fd, zip::ZipWriter& writer) {
    std::vector<std::uint8_t> buffer(kReadBuffer);
    for (;;) {
        auto n = read_some(fd, buffer);
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) return {};
        if (auto r = writer.write({buffer.data(), *n}); !r) return r;
    }
}

namespace {

// The spare byte past the hinted size lets a full read reach end of file. With hint 10 the buffer
// holds 11 and ends at 10; a file grown to 15 fills 11, doubles to 22, and is cut back to 15.
Result<std::vector<std::uint8_t>> read_whole(int fd, std::uint64_t size_hint) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size_hint) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2);
        auto n = read_some(fd, std::span(data).subspan(used));
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) break;
        used += *n;
    }
    data.resize(used);
    return data;
}

// The callback never fails, so the result of for_each_piece is dropped; callers run this under
// guarded.
std::uint32_t crc_of_map(Bytes bytes) {
    std::uint32_t crc = 0;
    (void)for_each_piece(bytes, kMapPiece, true, [&](Bytes piece) -> Result<void> {
        crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, piece.data(), piece.size()));
        return {};
    });
    return crc;
}

// The file through the ZIP writer into a one-entry archive in a spill buffer.
Result<CompressedEntry> in_memory(const std::string& name, const fs::path& path, std::uint64_t size,
                                  const CompressShared& shared, bool force_large) {
    auto opened = open_regular_file(path);
    if (!opened) return fail(naming_path(std::move(opened.error()), path));
    Fd file{*opened};
    auto image = std::make_unique<zip::SpillBuffer>(*shared.spill);
    zip::ZipWriter writer(*image, shared.limits);
    zip::EntryOptions options = shared.entry;
    // force_large is set by compress_mapped after its image overflowed.
    options.large_file = force_large || zip::needs_large_file(size, shared.limits);
    // Small entries are read whole and added at once; the rest stream through start_entry,
    // stream_file and finish_entry.
    if (size < kInMemoryThreshold && !options.large_file) {
        auto data = read_whole(file.fd, size);
        if (!data) return fail(naming_path(std::move(data.error()), path));
        if (auto r = writer.add_whole(name, options, *data); !r) return fail(std::move(r.error()));
    } else {
        if (auto r = writer.start_entry(name, options); !r) return fail(std::move(r.error()));
        if (auto r = stream_file(file.fd, writer); !r) return fail(naming_path(std::move(r.error()), path));
        if (auto r = writer.finish_entry(); !r) return fail(std::move(r.error()));
    }
    if (auto r = writer.finish(); !r) return fail(std::move(r.error()));
    if (auto r = image->seal(); !r) return fail(std::move(r.error()));
    return RawEntry{name, std::move(image), size};
}

// Reports false for an empty file or when deflate fails, so such files are compressed normally.
bool incompressible(Bytes data) {
    const Bytes probe = data.first(std::min(data.size(), kProbeLength));
    auto packed = codecs::deflate_whole(probe, 1);
    if (!packed || probe.empty()) return false;
    return static_cast<double>(packed->size()) / static_cast<double>(probe.size()) >= kProbeRatio;
}

// A one-entry image written piece by piece: head, data pieces, patched
// compressed size, tail. Nothing when the data outgrows 32-bit fields: its
// size, and the central directory's offset after the local header and data.
class ImageBuilder {
public:
    // limit_ leaves room for the local header and the name below the smaller of the writer's limit
    // and 32 bits; with a 10-byte name and a limit above 32 bits it is 0xFFFFFFFF minus 40.
    ImageBuilder(const std::string& name, const CompressShared& shared, zip::MiniZipFields fields)
        : image_(std::make_unique<zip::SpillBuffer>(*shared.spill)),
          fields_(fields),
          limit_(std::min(shared.limits.size, kImageSizeLimit) - (kLocalHeaderSize + name.size())) {
        fields_.name = name;
    }
    Result<void> begin() { return image_->write(zip::mini_zip_head(fields_)); }
    // Bytes are counted even past the limit, so overflowed() stays true once reached, and nothing
    // more is written.
    Result<void> add(Bytes data) {
        written_ += data.size();
        if (overflowed()) return {};  // the caller checks overflowed()
        return image_->write(data);
    }
    bool overflowed() const { return written_ >= limit_; }
    // Call only after the data is in and overflowed() is false, as the size is narrowed to 32
    // bits.
    Result<std::unique_ptr<zip::SpillBuffer>> end() {
        fields_.data_size = static_cast<std::uint32_t>(written_);
        std::vector<std::uint8_t> size_field;
        zip::put_u32(size_field, fields_.data_size);
        if (auto r = image_->patch(kCompressedSizeOffset, size_field); !r) return fail(std::move(r.error()));
        if (auto r = image_->write(zip::mini_zip_tail(fields_)); !r) return fail(std::move(r.error()));
        if (auto r = image_->seal(); !r) return fail(std::move(r.error()));
        return std::move(image_);
    }

private:
    std::unique_ptr<zip::SpillBuffer> image_;
    zip::MiniZipFields fields_;
    std::uint64_t limit_;
    std::uint64_t written_ = 0;
};

// Deflate in 2 MiB chunks on the pool; each chunk's output goes into the
// image, and its source pages are released, as soon as the chunks before it
// are in.
Result<void> chunked_deflate(Bytes data, const CompressShared& shared, ImageBuilder& image) {
    // Rounds up so a partial last chunk gets its own entry.
    const std::size_t n = (data.size() + kChunkSize - 1) / kChunkSize;
    std::vector<DeflateChunk> chunks;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t start = i * kChunkSize;
        chunks.push_back({start, std::min(data.size(), start + kChunkSize), i == n - 1});
    }
    // Returning false from the sink once the image overflows ends the deflate early; each chunk's
    // source pages are released only after its output is in the image.
    return shared.chunk_board->deflate(data, chunks, shared.chunk_level,
                                       [&](const DeflateChunk& chunk, Bytes out) -> Result<bool> {
                                           if (auto r = image.add(out); !r) return fail(std::move(r.error()));
                                           release_file_pages(data.subspan(chunk.start, chunk.end - chunk.start));
                                           return !image.overflowed();
                                       });
}

Result<void> zstd_stream(Bytes data, int level, std::atomic<std::size_t>& active, ImageBuilder& image) {
    // sharing counts the zstd streams running at once, this one included; Leave undoes the count
    // on every return.
    const std::size_t sharing = ++active;
    struct Leave {
        std::atomic<std::size_t>& active;
        ~Leave() { --active; }
    } leave{active};
    // With 8 threads and three streams at once, this encoder gets 8 / 3 = 2 workers, and never
    // fewer than one.
    const std::size_t workers = std::max<std::size_t>(1, pool::concurrency() / sharing);
    auto encoder = codecs::make_zstd_encoder(level, static_cast<int>(workers));
    if (!encoder) return fail(std::move(encoder.error()));
    auto out = [&](Bytes piece) { return image.add(piece); };
    Result<void> fed;
    // guarded returns false when the mapping faults, which is reported as archive_changed.
    const bool intact = guarded(
        [&] { fed = for_each_piece(data, kMapPiece, true, [&](Bytes piece) { return (*encoder)->write(piece, out); }); });
    if (!intact) return archive_changed();
    if (!fed) return fed;
    return (*encoder)->finish(out);
}

Result<std::optional<CompressedEntry>> compress_mapped(const std::string& name, const fs::path& path,
                                                       std::uint64_t size, const CompressShared& shared,
                                                       const SourceStamp& stamp) {
    auto map = ReadMap::open(path, MADV_SEQUENTIAL);
    if (!map) return fail(naming_path(std::move(map.error()), path));
    // A file truncated while mapped reads as zeros under the guard and fails the task.
    bool skip = false;
    std::uint32_t crc = 0;
    // The CRC is needed for the image's head, so it is computed over the whole map before any
    // compressed byte is written.
    if (!guarded([&] {
            skip = incompressible(map->bytes());
            if (!skip) crc = crc_of_map(map->bytes());
        })) {
        return fail(naming_path(archive_changed().error(), path));
    }
    // An incompressible file is deferred and read again from its source when written.
    if (skip) {
        *shared.progress += 1;
        return DeferredEntry{name, path, size, stamp};
    }
    const bool deflate = shared.method == CompressMethod::Deflate;
    ImageBuilder image(name, shared,
                       {.name = {},
                        .size = static_cast<std::uint32_t>(size),
                        .crc = crc,
                        .method = deflate ? zip::kMethodDeflate : zip::kMethodZstd,
                        .version = static_cast<std::uint16_t>(deflate ? 20 : 63)});
    if (auto r = image.begin(); !r) return fail(std::move(r.error()));
    auto packed = deflate ? chunked_deflate(map->bytes(), shared, image)
                          : zstd_stream(map->bytes(), shared.zstd_level, *shared.zstd_active, image);
    if (!packed) return fail(naming_path(std::move(packed.error()), path));
    *map = ReadMap();
    // The fallback rewrites the whole file through the ZIP writer with large_file forced.
    if (image.overflowed()) {
        // The compressed data needs ZIP64 fields that a one-entry image lacks.
        auto entry = in_memory(name, path, size, shared, true);
        if (!entry) return fail(std::move(entry.error()));
        if (auto same = check_unchanged(path, stamp); !same) return fail(std::move(same.error()));
        *shared.progress += 1;
        return std::move(*entry);
    }
    // The stamp is checked after all reading, before the image is finished.
    if (auto same = check_unchanged(path, stamp); !same) return fail(std::move(same.error()));
    auto built = image.end();
    if (!built) return fail(std::move(built.error()));
    *shared.progress += 1;
    return RawEntry{name, std::move(*built), size};
}

}  // namespace

SourceStamp stamp_of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

Result<void> check_unchanged(const fs::path& path, const SourceStamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(naming_path(Error::from_errno(errno), path));
    const SourceStamp now = stamp_of(st);
    // Any change of device, inode, size or modification time down to the nanosecond counts as
    // changed.
    const bool same = now.device == stamp.device && now.inode == stamp.inode && now.size == stamp.size &&
                      now.modified.tv_sec == stamp.modified.tv_sec && now.modified.tv_nsec == stamp.modified.tv_nsec;
    if (!same) return fail(naming_path(archive_changed().error(), path));
    return {};
}

std::uint16_t zip_method(CompressMethod method) {
    switch (method) {
        case CompressMethod::Store: return zip::kMethodStored;
        case CompressMethod::Bzip2: return zip::kMethodBzip2;
        // Auto shares the zstd method id.
        case CompressMethod::Auto:
        case CompressMethod::Zstd: return zip::kMethodZstd;
        case CompressMethod::Deflate: break;
    }
    return zip::kMethodDeflate;
}

Result<std::optional<CompressedEntry>> compress_one_file(const std::string& name, const fs::path& path,
                                                         const CompressShared& shared) {
    // A stopped run returns no entry and does not count progress.
    if (shared.stop->load(std::memory_order_relaxed)) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "[korvan] skip unreadable: %s (%s)\n", path.c_str(), std::strerror(errno));
        *shared.progress += 1;
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "[korvan] skip non-file: %s\n", path.c_str());
        *shared.progress += 1;
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const SourceStamp stamp = stamp_of(st);
    // Large stored files without encryption skip every buffer; encryption needs them read, and
    // sizes at the 32-bit limit go through the writer.
    if (shared.method == CompressMethod::Store && size >= kInMemoryThreshold && size < kImageSizeLimit &&
        !shared.encrypt) {
        // Held whole it would only be copied again: store it from its source when written.
        *shared.progress += 1;
        return DeferredEntry{name, path, size, stamp};
    }
    const bool mappable = shared.method == CompressMethod::Deflate || shared.method == CompressMethod::Zstd;
    // Only Deflate and Zstd have a mapped path; small, huge, encrypted or other-method files go
    // through the writer.
    if (size < kInMemoryThreshold || size >= kImageSizeLimit || shared.encrypt || !mappable) {
        auto entry = in_memory(name, path, size, shared, false);
        if (!entry) return fail(std::move(entry.error()));
        if (auto same = check_unchanged(path, stamp); !same) return fail(std::move(same.error()));
        *shared.progress += 1;
        return std::move(*entry);
    }
    return compress_mapped(name, path, size, shared, stamp);
}

}  // namespace korvan
