/*
 * Carries out the file-system changes for the target pane through POSIX calls. Copies and entry
 * writes go into a temporary created beside their destination and reach their name only through
 * `publish_temp`, which either replaces what is there or refuses to. Deletions compare the device,
 * inode and kind captured at confirmation with what is at the name now. Folders are removed
 * through directory descriptors opened without following links. `names_already_there` only reads,
 * so an extraction can ask before replacing.
 */
#include "gui/core/file_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/core/unique_fd.hpp"
#include "lib/common/live_temporaries.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

// Each read moves at most 256 KiB.
constexpr std::size_t kCopyChunk = std::size_t(256) << 10;

// Copies every byte of `from` into `to`; the system's errno on failure.
int copy_bytes(int from, int to) {
    std::vector<std::uint8_t> buffer(kCopyChunk);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        // An interrupted read is retried. Any other failure returns its errno, and a zero-byte
        // read means end of file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (const int err = write_all(to, std::span(buffer).first(static_cast<std::size_t>(n))); err != 0) return err;
    }
}

// Writes `from`'s bytes and permission bits into the open temporary `to`.
int fill_copy(int from, int to, mode_t mode) {
    if (const int err = copy_bytes(from, to); err != 0) return err;
    // Only the permission bits are kept: `mode & 0777` drops the set-id and sticky bits, so 04755
    // becomes 0755.
    if (::fchmod(to, mode & 0777) != 0) return errno;
    return 0;
}

// Removes the entries of the open folder `dir`, then the folder's entry
// `name` in `parent`. Works through descriptors, so a link swapped in on the
// way is removed as a link.
int remove_tree_at(int parent, const char* name);

// Takes ownership of `dir_fd` and closes it on every path: by hand when fdopendir fails, otherwise
// through closedir.
int remove_contents(int dir_fd) {
    DIR* dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(dir_fd);
        return err;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
    // All names are gathered before anything is removed, so readdir never walks a directory that
    // is changing under it.
    std::vector<std::string> names;
    // errno is cleared because readdir returns null both at the end and on error, and only errno
    // tells the two apart.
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
    // A plain unlink is tried first; it removes files and links alike without looking through
    // them.
    if (::unlinkat(parent, name, 0) == 0) return 0;
    // EISDIR and EPERM are the ways unlink refuses a directory, so only those lead on to the
    // recursive path. Any other error ends the removal.
    if (errno != EISDIR && errno != EPERM) return errno;
    // With O_NOFOLLOW, a link put here after the failed unlink fails to open instead of leading
    // elsewhere.
    const int dir_fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) return errno;
    if (const int err = remove_contents(dir_fd); err != 0) return err;
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// The item is read with lstat and the folder with stat. A link pointing at the pane's folder is
// therefore a different item and passes this test.
bool same_item(const fs::path& item, const fs::path& dir) {
    struct stat a {}, b {};
    return ::lstat(item.c_str(), &a) == 0 && ::stat(dir.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// The kind keeps only the file-type bits of st_mode, so a permission change does not alter the
// identity.
ItemIdentity identity_of_item(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint32_t>(info.st_mode & S_IFMT)};
}

const char* kind_text(std::uint32_t kind) {
    switch (kind) {
        case S_IFDIR: return "a folder";
        case S_IFREG: return "a file";
        case S_IFLNK: return "a link";
        default: return "a special file";
    }
}

// Why the item at `name` is not the one confirmed: another kind, or another item of the same kind.
std::string replaced_text(const fs::path& name, const ItemIdentity& confirmed, std::uint32_t now) {
    // For a confirmed file named x that was replaced by a link, the result is "\"x\" is no longer
    // the item you confirmed: a link is there now".
    const std::string shown = "\"" + lossy_utf8(name.native()) + "\" is no longer the item you confirmed: ";
    if (now != confirmed.kind) return shown + std::string(kind_text(now)) + " is there now";
    return shown + "another program put " + kind_text(now) + " of that name there";
}

// Nothing when `name` in `parent` is still the confirmed item; otherwise why not
// (the system's error when nothing is there).
Result<void> check_still(int parent, const fs::path& name, const ItemIdentity& confirmed) {
    struct stat info {};
    // With AT_SYMLINK_NOFOLLOW a link is compared as itself, never its target. A missing name
    // returns the errno failure, such as ENOENT.
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(errno);
    const ItemIdentity now = identity_of_item(info);
    if (now == confirmed) return {};
    return fail(replaced_text(name, confirmed, now.kind));
}

std::string random_hex() {
    std::random_device source;
    // Two draws of the random device fill 64 bits. These are printed as 16 lowercase hex digits,
    // and the 17th char holds the terminator.
    const std::uint64_t bits = (std::uint64_t(source()) << 32) | source();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// The first component of an archive name, empty and "." ones skipped.
std::string_view first_component(std::string_view name) {
    // For example, "./a/b" skips "." and returns "a"; "a" returns itself; "" and "/" return an
    // empty view.
    for (;;) {
        const auto slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (slash == std::string_view::npos || (!part.empty() && part != ".")) return part;
        name.remove_prefix(slash + 1);
    }
}

// Where an extraction puts the entry `name` below its destination: empty and
// "." components dropped, ".." taking the one before; none when the name
// leads outside or names the destination itself (such entries are refused).
std::optional<fs::path> path_inside(std::string_view name) {
    std::vector<std::string_view> parts;
    // The loop runs while start is at most the size, so a last component such as "c" in "a/c" is
    // still seen. end is clamped because find returns npos after the last slash.
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            parts.push_back(part);
        } else if (parts.empty()) {
            return std::nullopt;
        } else {
            parts.pop_back();
        }
    }
    // For example, "a/./b/../c" gives a/c. "a/.." gives nothing, since it names the destination
    // itself, and "/etc/x" gives nothing because it starts with a slash.
    if (parts.empty() || name.starts_with('/')) return std::nullopt;
    fs::path path;
    for (const std::string_view part : parts) path /= part;
    return path;
}

}  // namespace

Result<TempBeside> create_temp_beside(const fs::path& folder, mode_t mode) {
    // A name that already exists is retried with a fresh random name, nine tries in all (attempts
    // 0 to 8). Any other error fails at once.
    for (int attempt = 0;; ++attempt) {
        fs::path path = folder / (".korvan-copy-" + random_hex());
        // O_NOFOLLOW keeps a link planted at the name from being written through.
        const int fd = temporaries::create_file(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return TempBeside{UniqueFd(fd), std::move(path)};
        if (errno != EEXIST || attempt == 8) return fail_errno(errno);
    }
}

Result<void> publish_temp(const fs::path& temp, const fs::path& to, Publish how) {
    if (how == Publish::Replacing) {
        if (temporaries::rename_into_place(temp, to) == 0) return {};
        // errno is saved before the cleanup can change it.
        const int err = errno;
        temporaries::remove(temp);
        return fail_errno(err);
    }
    auto moved = move_without_replacing(temp, to);
    temporaries::remove(temp);  // forgotten once moved, removed when not
    return moved;
}

Result<void> move_without_replacing(const fs::path& from, const fs::path& to) {
    // RENAME_NOREPLACE has the kernel refuse an existing target within the same call.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL) return fail_errno(errno);
    // EINVAL also means the file system cannot refuse to replace: check first, then rename.
    std::error_code ec;
    // symlink_status makes a dangling link at `to` count as present too.
    if (fs::exists(fs::symlink_status(to, ec))) return fail_errno(EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0) return fail_errno(errno);
    return {};
}

Result<void> copy_file_replacing(const fs::path& from, const fs::path& to) {
    // O_NONBLOCK: a pipe in the file's place must not hold the copy.
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (source.get() < 0) return fail_errno(errno);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return fail_errno(errno);
    // Only regular files are copied; a folder, device or pipe gives EINVAL.
    if (!S_ISREG(info.st_mode)) return fail_errno(EINVAL);
    // The temporary starts as 0600 and receives the source's permission bits only after its
    // contents are written.
    auto copy = create_temp_beside(to.parent_path(), 0600);
    if (!copy) return fail(std::move(copy.error()));
    int err = fill_copy(source.get(), copy->fd.get(), info.st_mode);
    // A failed close counts as a failed copy, unless an earlier error is already recorded.
    if (copy->fd.close() != 0 && err == 0) err = errno;
    if (err != 0) {
        temporaries::remove(copy->path);
        return fail_errno(err);
    }
    // publish_temp removes the temporary itself when the rename fails.
    return publish_temp(copy->path, to, Publish::Replacing);
}

NamesThere names_already_there(const std::vector<EntryInfo>& entries, const fs::path& dest) {
    NamesThere found;
    std::unordered_map<std::string_view, bool> top_there;  // most entries are settled by their first component
    for (const EntryInfo& entry : entries) {
        // Only file entries are counted; folder entries are passed over.
        if (entry.is_dir) continue;
        const std::string_view top = first_component(entry.name);
        auto [known, added] = top_there.try_emplace(top, false);
        struct stat info {};
        // Each top component is checked with lstat only once, and an empty one counts as absent.
        // For example, when dest holds nothing named "docs", every entry under "docs/" is skipped
        // after a single lookup.
        if (added) known->second = !top.empty() && ::lstat((dest / std::string(top)).c_str(), &info) == 0;
        if (!known->second) continue;
        const auto path = path_inside(entry.name);
        // Names that lead outside the destination, or that name the destination itself, are
        // skipped here.
        if (!path || ::lstat((dest / *path).c_str(), &info) != 0) continue;
        // count grows with every hit, while first is set only on the first hit.
        if (found.count++ == 0) found.first = std::string(entry.name);
    }
    return found;
}

Result<std::string> create_new_folder(const fs::path& dir) {
    std::string name = "New Folder";
    struct stat info {};
    // Any item counts as taken, a dangling link included. With "New Folder" and "New Folder 2"
    // present, "New Folder 3" is made.
    for (unsigned n = 2; ::lstat((dir / name).c_str(), &info) == 0; ++n) name = "New Folder " + std::to_string(n);
    // The requested mode 0777 is reduced by the umask.
    if (::mkdir((dir / name).c_str(), 0777) != 0) return fail_errno(errno);
    return name;
}

Result<ItemIdentity> item_identity(const fs::path& item) {
    struct stat info {};
    if (::lstat(item.c_str(), &info) != 0) return fail_errno(errno);
    return identity_of_item(info);
}

Result<void> remove_item(const fs::path& item, const ItemIdentity& confirmed, const fs::path& pane_dir) {
    const fs::path name = item.filename();
    // An empty file name (a path ending in a slash, or a root), "." and ".." are refused with
    // EINVAL, as is the pane's own folder.
    if (name.empty() || name == "." || name == ".." || same_item(item, pane_dir)) return fail_errno(EINVAL);
    // A bare name is resolved against the current directory.
    const fs::path parent = item.parent_path().empty() ? fs::path(".") : item.parent_path();
    UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_fd.get() < 0) return fail_errno(errno);
    // Anything that is not a folder, a link included, is checked and then unlinked by its name in
    // the parent descriptor.
    if (confirmed.kind != S_IFDIR) {
        if (auto same = check_still(parent_fd.get(), name, confirmed); !same) return same;
        if (::unlinkat(parent_fd.get(), name.c_str(), 0) != 0) return fail_errno(errno);
        return {};
    }
    // The folder is checked through the descriptor its contents are removed by.
    const int dir_fd = ::openat(parent_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) {
        // When the folder cannot be opened, a different item at the name is reported as such
        // before the open's own error.
        if (auto same = check_still(parent_fd.get(), name, confirmed); !same) return same;
        return fail_errno(errno);
    }
    struct stat info {};
    // The identity is compared through the opened descriptor, so the folder that gets emptied is
    // the one confirmed.
    if (::fstat(dir_fd, &info) != 0 || !(identity_of_item(info) == confirmed)) {
        ::close(dir_fd);
        // The descriptor was opened as a directory, so the message names a folder as what is there
        // now.
        return fail(replaced_text(name, confirmed, S_IFDIR));
    }
    // remove_contents takes over `dir_fd` and closes it.
    if (const int err = remove_contents(dir_fd); err != 0) return fail_errno(err);
    if (::unlinkat(parent_fd.get(), name.c_str(), AT_REMOVEDIR) != 0) return fail_errno(errno);
    return {};
}

}  // namespace korvan
