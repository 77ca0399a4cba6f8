// An extracted file is never written through an inode that was already
// there: a hard link to a file elsewhere, or a file that another job (of
// this process or another) is writing. It is created exclusively under its
// name; when something already sits there, it is written under a temporary
// name in the same folder and renamed over it once whole, so a reader of the
// name sees the old item or one new file whole, never a mix.
#pragma once

#include <sys/types.h>

#include <string>

#include "lib/common/error.hpp"

namespace korvan {

class FreshFile {
public:
    // Creates `name` in `folder` (borrowed: it must stay open while this
    // lives) for reading and writing, with `mode` before the file-creation
    // mask. The system's error on failure.
    static Result<FreshFile> create(int folder, std::string name, mode_t mode);

    FreshFile(FreshFile&& other) noexcept;
    FreshFile(const FreshFile&) = delete;
    FreshFile& operator=(const FreshFile&) = delete;
    FreshFile& operator=(FreshFile&&) = delete;
    // A file not finished was not written whole: it is removed, and whatever
    // sat at its name before stays as it was.
    ~FreshFile();

    int fd() const { return fd_; }
    // Closes the file and puts it under its name, replacing what was there;
    // on failure it is removed. The system's error on failure.
    Result<void> finish();

private:
    FreshFile(int folder, std::string name, std::string temp, int fd)
        : folder_(folder), name_(std::move(name)), temp_(std::move(temp)), fd_(fd) {}
    void discard();

    int folder_ = -1;
    std::string name_;
    std::string temp_;  // empty when the file was created under its name
    int fd_ = -1;
};

}  // namespace korvan
