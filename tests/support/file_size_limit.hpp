// A full disk for the code under test: while a FileSizeLimit lives, no file
// of this process can grow past the limit (RLIMIT_FSIZE). A write that would
// fails with EFBIG, as one fails with ENOSPC on a full file system; the
// SIGXFSZ signal that would end the process is ignored meanwhile.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace korvan::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    struct sigaction previous_action_ {};
};

}  // namespace korvan::test
