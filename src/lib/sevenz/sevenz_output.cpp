#include "lib/sevenz/sevenz_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "lib/safe_path.hpp"
#include "lib/sevenz/sevenz_try.hpp"

namespace korvan::sevenz {

namespace fs = std::filesystem;

namespace {

bool lies_inside(const fs::path& path, const fs::path& root) {
    const std::string& p = path.native();
    const std::string& r = root.native();
    if (!p.starts_with(r)) return false;
    return p.size() == r.size() || r.ends_with('/') || p[r.size()] == '/';
}

}  // namespace

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> OutputFile::close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail_errno(errno);
    return {};
}

Result<Destination> Destination::open(const fs::path& dest) {
    std::error_code ec;
    fs::path real = fs::canonical(dest, ec);
    if (ec) return fail(Error(ec.message()));
    return Destination(dest, std::move(real));
}

Result<void> Destination::check_real_path(const fs::path& path, std::string_view name) const {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return fail(Error(ec.message()));
    if (!lies_inside(real, real_root_)) {
        return fail("a symbolic link leads outside the destination: " + std::string(name));
    }
    return {};
}

Result<void> Destination::make_folder(std::string_view name) const {
    const fs::path path = root_ / fs::path(name);
    SEVENZ_CHECK(check_real_path(path, name));
    return create_folders(path);
}

Result<OutputFile> Destination::create_file(std::string_view name) const {
    const fs::path path = root_ / fs::path(name);
    const fs::path parent = path.parent_path();
    SEVENZ_CHECK(check_real_path(parent, name));
    (void)create_folders(parent);  // a failure shows up when the file is opened
    std::error_code ec;
    const fs::path real_parent = fs::canonical(parent, ec);
    if (ec) return fail(Error(ec.message()));
    if (!lies_inside(real_parent, real_root_)) {
        return fail("a symbolic link leads outside the destination: " + std::string(name));
    }
    // O_NONBLOCK keeps a FIFO already sitting at this path from blocking the open.
    const int fd = ::open((real_parent / path.filename()).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return fail_errno(errno);
    OutputFile file(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return fail_errno(errno);
    if (!S_ISREG(st.st_mode)) return fail("not a regular file: " + std::string(name));
    return file;
}

Result<void> BufferedWriter::commit(std::size_t n) {
    used_ += n;
    if (used_ == buffer_.size()) return flush();
    return {};
}

Result<void> BufferedWriter::flush() {
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t wrote = ::write(fd_, buffer_.data() + done, used_ - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return fail_errno(errno);
        done += static_cast<std::size_t>(wrote);
    }
    used_ = 0;
    return {};
}

std::size_t count_regular_files(const fs::path& dir) {
    std::size_t count = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code status_ec;
        if (it->symlink_status(status_ec).type() == fs::file_type::regular) ++count;
    }
    return count;
}

}  // namespace korvan::sevenz
