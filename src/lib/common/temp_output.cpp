#include "lib/common/temp_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <utility>

#include "lib/common/live_temporaries.hpp"

namespace korvan {

namespace {

// The process's file-creation mask, read without changing it (umask(2)
// would, for every thread at once). A mask that cannot be read keeps the
// file private.
mode_t creation_mask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 077;
}

mode_t final_mode_for(const std::filesystem::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    return 0666 & ~creation_mask();
}

}  // namespace

TempOutput::TempOutput(std::filesystem::path path, std::filesystem::path target, int fd, mode_t final_mode)
    : path_(std::move(path)), target_(std::move(target)), fd_(fd), final_mode_(final_mode) {}

TempOutput::TempOutput(TempOutput&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      fd_(std::exchange(other.fd_, -1)),
      final_mode_(other.final_mode_),
      done_(std::exchange(other.done_, true)) {}

TempOutput::~TempOutput() {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) temporaries::remove(path_);
}

Result<TempOutput> TempOutput::create(const std::filesystem::path& target) {
    std::random_device seed;
    std::mt19937_64 random(static_cast<std::uint64_t>(seed()) << 32 | seed());
    const std::filesystem::path folder = target.parent_path();
    const mode_t final_mode = final_mode_for(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A name of its own length, not the target's plus a suffix: a target
        // name near the file system's limit still gets its temporary.
        char name[32];
        std::snprintf(name, sizeof name, ".korvan-%016llx.tmp", static_cast<unsigned long long>(random()));
        std::filesystem::path path = folder / name;
        const int fd = temporaries::create_file(path, O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return TempOutput(std::move(path), target, fd, final_mode);
        if (errno != EEXIST) return fail_errno(errno);
    }
    return fail_errno(EEXIST);
}

Result<void> TempOutput::flush_and_close() {
    if (::fsync(fd_) != 0) return fail_errno(errno);
    if (::fchmod(fd_, final_mode_) != 0) return fail_errno(errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail_errno(errno);
    return {};
}

Result<void> TempOutput::replace_target() {
    if (temporaries::rename_into_place(path_, target_) != 0) return fail_errno(errno);
    done_ = true;
    return {};
}

}  // namespace korvan
