/*
 * Opens a path read-only with O_NONBLOCK so that a pipe or device cannot stall the open. It then
 * checks the opened descriptor with fstat and refuses anything but a regular file, and clears
 * O_NONBLOCK so later reads block normally. Each failure closes the descriptor before returning.
 */
#include "lib/common/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/common/utf8.hpp"

namespace korvan {

Result<int> open_regular_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved first because close may overwrite it.
        const int err = errno;
        ::close(fd);
        return fail_errno(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(not_a_regular_file(path));
    }
    // Reads of a regular file wait as usual (a mandatory lock would otherwise
    // turn them into EAGAIN).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        return fail_errno(err);
    }
    return fd;
}

Error not_a_regular_file(const std::filesystem::path& path) {
    return Error("not a regular file: " + lossy_utf8(path.native()));
}

}  // namespace korvan
