// Writing entries below the destination without ever leaving it: every
// parent folder is created or checked component by component, a symbolic
// link already in the destination is never followed for the final component,
// and the parent's real path must lie inside the destination's real path.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "lib/error.hpp"

namespace korvan::rar {

// An open descriptor, closed on destruction.
class OutputFile {
public:
    explicit OutputFile(int fd) : fd_(fd) {}
    OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    int fd() const { return fd_; }
    Result<void> write_all(const std::uint8_t* data, std::size_t size);
    // Closes now, reporting what close reports.
    Result<void> close();

private:
    int fd_ = -1;
};

// Creates or truncates the regular file `name` (already lexically contained).
// A symbolic link in its place is replaced, not followed.
Result<OutputFile> create_output_file(const std::filesystem::path& dest, std::string_view name, mode_t mode);

// Creates the folder `name` and its missing parents.
Result<void> create_output_folder(const std::filesystem::path& dest, std::string_view name);

// A symbolic link `name` -> `target`, refused unless the target, read from the
// link's folder, stays inside the destination.
Result<void> create_output_symlink(const std::filesystem::path& dest, std::string_view name,
                                   std::string_view target);

// A hard link `name` to the earlier entry `target` (an archive path), refused
// unless the target is inside the destination and not a link itself.
Result<void> create_output_hardlink(const std::filesystem::path& dest, std::string_view name,
                                    std::string_view target);

}  // namespace korvan::rar
