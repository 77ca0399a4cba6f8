// A new archive is written to a uniquely named temporary file beside its
// target and renamed over the target only when complete; until then any
// file at the target stays untouched, and an abandoned temporary is removed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "lib/error.hpp"

namespace korvan::zip {

class TempOutput {
public:
    // "<target name>.<random>.tmp" in the target's folder, created exclusively
    // with mode 0666 before the file-creation mask. The system's error on failure.
    static Result<TempOutput> create(const std::filesystem::path& target);

    TempOutput(TempOutput&& other) noexcept;
    TempOutput& operator=(TempOutput&&) = delete;
    ~TempOutput();

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // Flushes the data to disk, applies `mode` when given and closes the file.
    Result<void> flush_and_close(std::optional<mode_t> mode = std::nullopt);
    // Renames the closed file over the target. The system's error on failure.
    Result<void> replace_target();

private:
    TempOutput(std::filesystem::path path, std::filesystem::path target, int fd);

    std::filesystem::path path_;
    std::filesystem::path target_;
    int fd_ = -1;
    bool done_ = false;
};

}  // namespace korvan::zip
