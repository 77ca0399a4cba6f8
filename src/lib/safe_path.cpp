/*
 * Implements the path rules: lexical containment of entry names, and writing below a destination
 * held by its real path. Destination::place walks each folder component with lstat, creating
 * missing ones when asked, and follows a symbolic link only when realpath puts its target inside
 * the root. open_output_file then opens the final component with O_NOFOLLOW and keeps it only if
 * it is a regular file. OutputFile owns the descriptor and removes the file unless close()
 * succeeded.
 */
#include "lib/safe_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

namespace korvan {

namespace {

std::optional<std::string> real_path(const std::string& path) {
    char buffer[PATH_MAX];
    // On failure errno is left as realpath set it, which Destination::open reports.
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

bool inside(const std::string& root, const std::string& path) {
    // The prefix must end at a component boundary: root "/a/b" contains "/a/b/c" but not "/a/bc",
    // and root "/" contains every absolute path.
    return path == root || (path.starts_with(root) && (root == "/" || path[root.size()] == '/'));
}

std::string join(const std::string& dir, const std::string& name) {
    // Avoids a doubled slash when `dir` is the file system root.
    return dir == "/" ? dir + name : dir + "/" + name;
}

}  // namespace

Result<void> check_contained(std::string_view name) {
    if (contained_components(name)) return {};
    return fail("경로 탈출 시도 감지: " + std::string(name));
}

std::optional<std::vector<std::string>> contained_components(std::string_view name) {
    if (name.starts_with('/')) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // `<=` makes the text after the last slash count as a component; a trailing slash leaves an
    // empty last part, which is dropped.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        // A ".." with nothing left to remove leaves the destination. "a/../b" gives ["b"], while
        // "../x" and "a/../../x" give nothing. An empty name gives an empty list, which counts as
        // contained.
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

Result<void> create_folders(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(Error(ec.message()));
    return {};
}

OutputFile::~OutputFile() {
    // -1 means the file was moved from or already closed through close(). Any other descriptor
    // belongs to an unfinished file, which is removed.
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

Result<void> OutputFile::write_all(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            // Interrupted writes are retried, and a short write only advances the span, so the
            // loop ends only when every byte is written or a real error occurs.
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> OutputFile::close() {
    // fd_ is cleared first so the destructor neither closes nor removes the file again; a failed
    // close removes it here instead.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path_.c_str());
        return fail_errno(err);
    }
    return {};
}

Result<Destination> Destination::open(const std::filesystem::path& dest) {
    auto root = real_path(dest.native());
    if (!root) return fail_errno(errno);
    return Destination(std::move(*root));
}

Result<std::string> Destination::enter_folders(std::span<const std::string> parts, bool create) const {
    std::string current = root_;
    for (const auto& part : parts) {
        std::string next = join(current, part);
        struct stat st {};
        // lstat does not follow a link, so a link in the walk is seen as a link and not as its
        // target.
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT || !create) return fail_errno(errno);
            // EEXIST is tolerated because the folder may have been created between the lstat and
            // the mkdir.
            if (::mkdir(next.c_str(), 0777) != 0 && errno != EEXIST) return fail_errno(errno);
            // Whatever now sits there (a racing link included) is checked like the rest.
            if (::lstat(next.c_str(), &st) != 0) return fail_errno(errno);
        }
        if (S_ISLNK(st.st_mode)) {
            auto target = real_path(next);
            if (!target || !inside(root_, *target)) {
                return fail("a symbolic link on the way leads outside the destination: " + next);
            }
            // Later components are joined under the link's resolved real path, not under the link
            // itself.
            next = std::move(*target);
        } else if (!S_ISDIR(st.st_mode)) {
            // A regular file or any other non-folder on the way fails with ENOTDIR.
            return fail_errno(ENOTDIR);
        }
        current = std::move(next);
    }
    return current;
}

Result<std::string> Destination::place(std::span<const std::string> parts, bool create) const {
    // With no components there is no file to name, only the destination itself.
    if (parts.empty()) return fail_errno(EISDIR);
    // Every component but the last is a folder; the last one is only joined, not checked.
    auto parent = enter_folders(parts.first(parts.size() - 1), create);
    if (!parent) return fail(std::move(parent.error()));
    return join(*parent, parts.back());
}

Result<OutputFile> Destination::create_file(std::span<const std::string> parts, mode_t mode) const {
    auto path = place(parts, true);
    if (!path) return fail(std::move(path.error()));
    return open_output_file(*path, mode);
}

Result<OutputFile> open_output_file(const std::string& path, mode_t mode) {
    // O_NONBLOCK keeps a pipe already sitting at this path from holding the open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return fail_errno(errno);
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    // errno is saved right after fstat, so the close below cannot change the error reported.
    const int err = errno;
    if (!stated || !S_ISREG(st.st_mode)) {
        ::close(fd);  // not ours to remove
        return stated ? fail("not a regular file: " + path) : fail_errno(err);
    }
    return OutputFile(fd, path);
}

}  // namespace korvan
