// Rules every extractor applies before it writes anything for an entry, and
// the destination folder that the tar, 7z and RAR extractors write below.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.hpp"

namespace korvan {

// Lexical containment: refuses an absolute name, or one whose "." and ".."
// components (resolved without the file system) lead outside the destination,
// with "경로 탈출 시도 감지: {name}". "a/../b" stays inside and passes.
Result<void> check_contained(std::string_view name);

// The name's components with empty and "." ones dropped and each ".."
// resolved against the one before it; absent when `check_contained` refuses it.
std::optional<std::vector<std::string>> contained_components(std::string_view name);

// Creates `dir` and its missing parents (mode 0777 before the umask). An
// existing folder is fine; a failure is the system's error text.
Result<void> create_folders(const std::filesystem::path& dir);

// An output file being written, closed on destruction. One not closed
// through close() was not written whole: the destructor removes it, so no
// partial file stays under its final name.
class OutputFile {
public:
    OutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    int fd() const { return fd_; }
    Result<void> write_all(std::span<const std::uint8_t> data);
    // Closes now, reporting what close reports; a file closed without error is kept.
    Result<void> close();

private:
    int fd_ = -1;
    std::string path_;
};

// Creates or truncates the regular file at `path` (a real path) without
// following a link in its place; a link, pipe or device there fails instead
// of being opened.
Result<OutputFile> open_output_file(const std::string& path, mode_t mode);

// An extraction's destination folder, held by its real path. Nothing is
// written through a symbolic link already in it: folders are walked one
// component at a time and a link on the way is followed only when its real
// path lies inside the destination's.
class Destination {
public:
    // `dest` must exist; a failure is the system's error text.
    static Result<Destination> open(const std::filesystem::path& dest);

    // Walks the folders `parts` below the destination, making missing ones
    // when `create`; returns the real path reached.
    Result<std::string> enter_folders(std::span<const std::string> parts, bool create) const;
    // The path of the final component of `parts` (not empty) below the real
    // path of its folder, entered as above.
    Result<std::string> place(std::span<const std::string> parts, bool create) const;
    // `open_output_file` at `place(parts, true)`.
    Result<OutputFile> create_file(std::span<const std::string> parts, mode_t mode) const;

private:
    explicit Destination(std::string root) : root_(std::move(root)) {}
    std::string root_;
};

}  // namespace korvan
