// A new archive is written to a uniquely named temporary file beside its
// target and renamed over the target only when complete; until then any
// file at the target stays untouched, and an abandoned temporary is removed.
// While it is written the temporary is readable by its owner alone: it may
// hold what the target keeps from other users.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "lib/common/error.hpp"

namespace korvan {

class TempOutput {
public:
    // ".korvan-<16 hex digits>.tmp" in the target's folder, created exclusively
    // with mode 0600. Its final mode is the target's when the target exists,
    // else 0666 without the file-creation mask. The system's error on failure.
    static Result<TempOutput> create(const std::filesystem::path& target);

    TempOutput(TempOutput&& other) noexcept;
    TempOutput& operator=(TempOutput&&) = delete;
    ~TempOutput();

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // Flushes the data to disk, gives the file its final mode and closes it.
    Result<void> flush_and_close();
    // Renames the closed file over the target. The system's error on failure.
    Result<void> replace_target();

private:
    TempOutput(std::filesystem::path path, std::filesystem::path target, int fd, mode_t final_mode);

    std::filesystem::path path_;
    std::filesystem::path target_;
    int fd_ = -1;
    mode_t final_mode_;
    bool done_ = false;
};

}  // namespace korvan
