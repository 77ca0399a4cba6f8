/*
 * Creates a new file in a directory without touching an existing one. The file goes straight under
 * its name when that name is free, or else under a random hidden temporary name that finish()
 * renames onto the final name. The destructor discards a file that was never finished; finish()
 * closes it and removes what was written if closing or renaming fails.
 */
#include "lib/common/fresh_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace korvan {
namespace {

// O_EXCL with O_NOFOLLOW: creation fails rather than opening an existing file or following a link
// at the name.
constexpr int kCreate = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A hidden name of fixed length, so a long final name cannot make it too long.
std::string temporary_name() {
    // A 64-bit seed from two random_device draws, with one generator per thread.
    thread_local std::mt19937_64 random(static_cast<std::uint64_t>(std::random_device{}()) << 32 |
                                        std::random_device{}());
    char name[32];
    // ".korvan-" plus 16 hex digits plus ".part" is 29 characters, which fits the 32-byte buffer
    // with its terminator.
    std::snprintf(name, sizeof name, ".korvan-%016llx.part", static_cast<unsigned long long>(random()));
    return name;
}

}  // namespace

Result<FreshFile> FreshFile::create(int folder, std::string name, mode_t mode) {
    int fd = ::openat(folder, name.c_str(), kCreate, mode);
    if (fd >= 0) return FreshFile(folder, std::move(name), {}, fd);
    // Only an existing name leads to the temporary route; any other error is returned at once.
    if (errno != EEXIST) return fail_errno(errno);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temporary_name();
        fd = ::openat(folder, temp.c_str(), kCreate, mode);
        if (fd >= 0) return FreshFile(folder, std::move(name), std::move(temp), fd);
        if (errno != EEXIST) return fail_errno(errno);
    }
    // After 100 colliding temporary names it gives up with EEXIST.
    return fail_errno(EEXIST);
}

FreshFile::FreshFile(FreshFile&& other) noexcept
    : folder_(other.folder_),
      name_(std::move(other.name_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)) {}

FreshFile::~FreshFile() {
    if (fd_ < 0) return;
    discard();
    ::close(fd_);
}

void FreshFile::discard() {
    if (!temp_.empty()) {
        ::unlinkat(folder_, temp_.c_str(), 0);
        return;
    }
    // The name may meanwhile hold another job's whole file: only this one is removed.
    struct stat ours {}, there {};
    // Removes the name only if its device and inode match the open file's.
    if (::fstat(fd_, &ours) == 0 && ::fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        ours.st_dev == there.st_dev && ours.st_ino == there.st_ino) {
        ::unlinkat(folder_, name_.c_str(), 0);
    }
}

Result<void> FreshFile::finish() {
    if (fd_ < 0) return fail_errno(EBADF);
    // `fd_` is cleared first, so the destructor neither discards nor closes again, whether this
    // call succeeds or fails.
    const int fd = std::exchange(fd_, -1);
    const char* written = temp_.empty() ? name_.c_str() : temp_.c_str();
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlinkat(folder_, written, 0);
        return fail_errno(err);
    }
    if (!temp_.empty() && ::renameat(folder_, written, folder_, name_.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(folder_, written, 0);
        return fail_errno(err);
    }
    return {};
}

}  // namespace korvan
