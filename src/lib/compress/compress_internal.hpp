// The parts of compress_files_parallel: gathering the inputs, compressing one
// file (a pool task), and the results the write phase assembles.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/compress/compress_chunks.hpp"
#include "lib/types.hpp"
#include "lib/zip/spill_buffer.hpp"
#include "lib/zip/zip_writer.hpp"

namespace korvan {

// What tells that a source file was written to since it was looked at: its
// identity, size and modification time. A source that changes while it is
// read would give an entry that is neither its old content nor its new one.
struct SourceStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};
SourceStamp stamp_of(const struct stat& st);
// Fails with "i/o error: the file changed while it was read" when the file
// at `path` no longer matches `stamp`.
Result<void> check_unchanged(const std::filesystem::path& path, const SourceStamp& stamp);

// `error` with `path` as its innermost cause: users still read the same
// text (often the system's alone), the chain says which file it was.
Error naming_path(Error error, const std::filesystem::path& path);

// Feeds the whole file into the writer's open entry, 64 KiB at a time.
Result<void> stream_file(int fd, zip::ZipWriter& writer);

// A file already compressed, held as a complete one-entry ZIP image.
struct RawEntry {
    std::string name;
    std::unique_ptr<zip::SpillBuffer> image;
    std::uint64_t original_size = 0;
};
// A file found incompressible, stored straight from its source when written.
struct DeferredEntry {
    std::string name;
    std::filesystem::path source;
    std::uint64_t size = 0;
    SourceStamp stamp;  // when the file was looked at
};
using CompressedEntry = std::variant<RawEntry, DeferredEntry>;

struct GatheredFile {
    std::string name;
    std::filesystem::path path;
};
struct GatheredInputs {
    std::vector<std::string> folders;  // entry names with a trailing "/", no repeats
    std::vector<GatheredFile> files;
};

// Walks the inputs into folder and file entry names. A walk error:
// "디렉토리 탐색 실패"; an input that is neither a regular file nor a folder
// (a pipe, a device): "not a regular file: {input}"; an existing `output`
// met among the files (writing would replace it): "출력 파일이 입력에 포함됨: {file}".
Result<GatheredInputs> gather_inputs(const std::vector<std::string>& inputs, bool skip_metadata,
                                     const std::filesystem::path& output);

// Read-only settings shared by every task of one compression; the stop flag,
// the counters, the spill area and the chunk board are the only values tasks
// change (atomically or under their locks).
struct CompressShared {
    CompressMethod method = CompressMethod::Deflate;  // resolved, never Auto
    int chunk_level = 6;
    int zstd_level = 3;
    zip::EntryOptions entry;  // method, level, date, encryption of the in-memory path
    bool encrypt = false;
    zip::Zip64Limits limits;
    zip::SpillArea* spill = nullptr;
    ChunkBoard* chunk_board = nullptr;
    const std::atomic<bool>* stop = nullptr;
    Progress* progress = nullptr;
    // Large zstd files being encoded now: they share the pool's thread count
    // between them, which bounds the encoders' buffers (their output does not
    // depend on the worker count).
    std::atomic<std::size_t>* zstd_active = nullptr;
};

// One file into a CompressedEntry; nothing when the file is skipped (the
// reason on standard error) or the stop flag is raised.
Result<std::optional<CompressedEntry>> compress_one_file(const std::string& name, const std::filesystem::path& path,
                                                         const CompressShared& shared);

// The ZIP method code of a method (Auto as zstd).
std::uint16_t zip_method(CompressMethod method);

// compress_files_parallel with the ZIP64 thresholds given (tests lower them).
Result<CompressResult> compress_with_limits(const std::vector<std::string>& inputs, const std::filesystem::path& output,
                                            const CompressOptions& options, Progress& progress,
                                            const zip::Zip64Limits& limits);

}  // namespace korvan
