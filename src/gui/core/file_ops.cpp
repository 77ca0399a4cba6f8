#include "gui/core/file_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "gui/core/unique_fd.hpp"

namespace korvan {
namespace {

constexpr std::size_t kCopyChunk = std::size_t(256) << 10;

// Copies every byte of `from` into `to`; the system's errno on failure.
int copy_bytes(int from, int to) {
    std::vector<std::uint8_t> buffer(kCopyChunk);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (const int err = write_all(to, std::span(buffer).first(static_cast<std::size_t>(n))); err != 0) return err;
    }
}

// Writes `from`'s bytes and permission bits into the open temporary `to`.
int fill_copy(int from, int to, mode_t mode) {
    if (const int err = copy_bytes(from, to); err != 0) return err;
    if (::fchmod(to, mode & 0777) != 0) return errno;
    return 0;
}

// Removes the entries of the open folder `dir`, then the folder's entry
// `name` in `parent`. Works through descriptors, so a link swapped in on the
// way is removed as a link.
int remove_tree_at(int parent, const char* name);

int remove_contents(int dir_fd) {
    DIR* dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(dir_fd);
        return err;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) return errno;
    for (const std::string& name : names) {
        if (const int err = remove_tree_at(::dirfd(dir), name.c_str()); err != 0) return err;
    }
    return 0;
}

int remove_tree_at(int parent, const char* name) {
    if (::unlinkat(parent, name, 0) == 0) return 0;
    if (errno != EISDIR && errno != EPERM) return errno;
    const int dir_fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) return errno;
    if (const int err = remove_contents(dir_fd); err != 0) return err;
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

bool same_item(const fs::path& item, const fs::path& dir) {
    struct stat a {}, b {};
    return ::lstat(item.c_str(), &a) == 0 && ::stat(dir.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

Result<void> copy_file_replacing(const fs::path& from, const fs::path& to) {
    // O_NONBLOCK: a pipe in the file's place must not hold the frame.
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (source.get() < 0) return fail_errno(errno);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return fail_errno(errno);
    if (!S_ISREG(info.st_mode)) return fail_errno(EINVAL);
    std::string temp = (to.parent_path() / ".korvan-copy-XXXXXX").native();
    UniqueFd copy(::mkostemp(temp.data(), O_CLOEXEC));
    if (copy.get() < 0) return fail_errno(errno);
    int err = fill_copy(source.get(), copy.get(), info.st_mode);
    if (copy.close() != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), to.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return fail_errno(err);
    }
    return {};
}

Result<std::string> create_new_folder(const fs::path& dir) {
    std::string name = "New Folder";
    struct stat info {};
    for (unsigned n = 2; ::lstat((dir / name).c_str(), &info) == 0; ++n) name = "New Folder " + std::to_string(n);
    if (::mkdir((dir / name).c_str(), 0777) != 0) return fail_errno(errno);
    return name;
}

Result<void> remove_item(const fs::path& item, const fs::path& pane_dir) {
    const fs::path name = item.filename();
    if (name.empty() || name == "." || name == ".." || same_item(item, pane_dir)) return fail_errno(EINVAL);
    const fs::path parent = item.parent_path().empty() ? fs::path(".") : item.parent_path();
    UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_fd.get() < 0) return fail_errno(errno);
    if (const int err = remove_tree_at(parent_fd.get(), name.c_str()); err != 0) return fail_errno(err);
    return {};
}

}  // namespace korvan
