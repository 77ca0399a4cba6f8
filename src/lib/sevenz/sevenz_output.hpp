// Writing 7z entries below a destination folder. Nothing is written through a
// symbolic link that already sits in the destination: the final component is
// opened without following links, and the real path of its parent folder must
// lie inside the destination's real path.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "lib/error.hpp"

namespace korvan::sevenz {

// An open output file; closed on destruction.
class OutputFile {
public:
    explicit OutputFile(int fd) : fd_(fd) {}
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile();

    int fd() const { return fd_; }
    // Closes now, reporting what close reports.
    Result<void> close();

private:
    int fd_;
};

class Destination {
public:
    // `dest` must exist.
    static Result<Destination> open(const std::filesystem::path& dest);

    // A folder entry: created with its missing parents unless it exists.
    Result<void> make_folder(std::string_view name) const;
    // A file entry: its parent folder made if missing, the file created or truncated (0666 before the mask).
    Result<OutputFile> create_file(std::string_view name) const;

private:
    Destination(std::filesystem::path root, std::filesystem::path real_root)
        : root_(std::move(root)), real_root_(std::move(real_root)) {}
    // Fails unless `path`, with its existing part resolved, lies inside the destination.
    Result<void> check_real_path(const std::filesystem::path& path, std::string_view name) const;

    std::filesystem::path root_;
    std::filesystem::path real_root_;
};

// Writes through a fixed 8 KiB buffer; the caller fills `space()` and `commit`s.
class BufferedWriter {
public:
    explicit BufferedWriter(int fd) : fd_(fd) {}

    std::span<std::uint8_t> space() { return std::span(buffer_).subspan(used_); }
    // Records `n` bytes written into `space()`; a full buffer goes to the file.
    Result<void> commit(std::size_t n);
    Result<void> flush();

private:
    int fd_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t used_ = 0;
};

// Regular files under `dir`, links not followed, unreadable folders skipped.
std::size_t count_regular_files(const std::filesystem::path& dir);

}  // namespace korvan::sevenz
