/*
 * Keeps each fuzz input in one anonymous memory file that readers open by its /proc path; hold
 * truncates and rewrites it per input, so one InputFile serves every run. A static tbb control
 * caps parallelism at one thread, and crc32_of wraps zlib's crc32 from a zero seed.
 */
#include "fuzz_support.hpp"

#include <oneapi/tbb/global_control.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvan::fuzz {

InputFile::InputFile() : fd_(::memfd_create("korvan-fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

InputFile::~InputFile() { ::close(fd_); }

const std::filesystem::path& InputFile::hold(Bytes data) {
    // Truncating first drops the tail of a longer earlier input.
    if (::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    return path_;
}

void run_pool_on_caller() {
    static tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
}

std::uint32_t crc32_of(Bytes data) {
    return static_cast<std::uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size())));
}

}  // namespace korvan::fuzz
