/*
 * Checks archive entry names lexically and finds folders below an open destination through
 * descriptors, resolving each folder relative to one already held from the destination down. The
 * name checks reduce "." and ".." without touching the disk, and contained_components gives the
 * same reduction as the component list that FolderWalk takes. FolderWalk keeps a stack of levels
 * for the last path entered and reuses the shared prefix. From there it climbs back through "..",
 * descends in one openat2 lookup, or steps one component at a time, following a symbolic link only
 * when Destination::contains accepts its target. create_file ends a walk in open_output_file,
 * which duplicates the folder descriptor so the file does not depend on the walk's later calls.
 */
#include "lib/common/safe_path.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

namespace korvan {

namespace {

// Folders are held as paths for the kernel only: entering one needs no read
// permission on it, and nothing can be read or written through them.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Device and inode together identify a file system object, whatever names lead to it.
bool same_item(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// How many components deep `name` ends below the destination, its "." and
// ".." resolved lexically; absent when it is absolute or passes above it.
std::optional<std::size_t> lexical_depth(std::string_view name) {
    if (name.starts_with('/')) return std::nullopt;
    std::size_t depth = 0;
    // Tracing "a/../b": "a" gives 1, ".." gives 0, "b" gives 1. Empty parts, as in "a//b" or a
    // trailing "/", and "." are skipped, so "" and "." both give 0.
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            // A ".." at depth 0, as in "../x" or "a/../../x", would leave the destination.
            if (depth == 0) return std::nullopt;
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return depth;
}

Error escaping(std::string_view name) { return Error("경로 탈출 시도 감지: " + std::string(name)); }

Error invalid_name(std::string_view name) {
    std::string shown(name);
    // A NUL is shown as "?" so the message stays printable and is not cut short when it is passed
    // on as a C string.
    std::replace(shown.begin(), shown.end(), '\0', '?');
    return Error("잘못된 엔트리 이름: " + shown);
}

}  // namespace

Result<void> check_contained(std::string_view name) {
    if (lexical_depth(name)) return {};
    return fail(escaping(name));
}

std::string_view without_root(std::string_view name) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Only a drive letter with a separator after it roots a name: "a:b" is
    // an ordinary name here.
    if (name.size() >= 3 && letter(name[0]) && name[1] == ':' && (name[2] == '/' || name[2] == '\\')) {
        // Only the two prefix characters go. For "C:/a" this leaves "/a", and the loop below
        // strips that slash to give "a".
        name.remove_prefix(2);
    }
    while (name.starts_with('/')) name.remove_prefix(1);
    return name;
}

Result<void> check_contained_unrooted(std::string_view name) {
    if (lexical_depth(without_root(name))) return {};
    return fail(escaping(name));
}

namespace {

// `checked` by the entry rules; a refusal names the entry `shown`.
Result<void> check_name_as(std::string_view checked, std::string_view shown, bool is_dir) {
    // The NUL test comes first because system calls see a name only up to its first NUL, which
    // would name a different file than the one checked.
    if (checked.find('\0') != std::string_view::npos) return fail(invalid_name(shown));
    const auto depth = lexical_depth(checked);
    if (!depth) return fail(escaping(shown));
    // Depth 0 means the name reduces to the destination itself, which a folder entry may name but
    // a file entry may not.
    if (*depth == 0 && !is_dir) return fail(invalid_name(shown));
    return {};
}

}  // namespace

Result<void> check_entry_name(std::string_view name, bool is_dir) { return check_name_as(name, name, is_dir); }

Result<void> check_unrooted_entry_name(std::string_view name, bool is_dir) {
    return check_name_as(without_root(name), name, is_dir);
}

// Same walk as lexical_depth, keeping the names instead of a count; "a/./b/../c" gives {"a", "c"},
// and "../x" gives nothing.
std::optional<std::vector<std::string>> contained_components(std::string_view name) {
    if (name.starts_with('/')) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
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

std::string join_components(std::span<const std::string> parts) {
    std::string out;
    for (const auto& part : parts) {
        // No leading or trailing "/": {"a", "b"} joins to "a/b", and an empty span to "".
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

Result<void> create_folders(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(Error(ec.message()));
    return {};
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> OutputFile::write_all(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        // write may take only part of the buffer. The loop advances past what was written and
        // retries after EINTR.
        const ssize_t n = ::write(fd(), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<OutputFile> open_output_file(int folder, const std::string& name, mode_t mode) {
    // Its own hold on the folder, to put the file in place or remove it there.
    UniqueFd held(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!held.valid()) return fail_errno(errno);
    auto file = FreshFile::create(held.get(), name, mode);
    if (!file) return fail(std::move(file.error()));
    return OutputFile(std::move(held), std::move(*file));
}

Result<Destination> Destination::open(const std::filesystem::path& dest) {
    // No O_NOFOLLOW here, so a destination that is itself a symbolic link is followed. The device
    // and inode are recorded for contains.
    UniqueFd fd(::open(dest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return fail_errno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail_errno(errno);
    return Destination(std::move(fd), st.st_dev, st.st_ino);
}

bool Destination::contains(int folder) const {
    struct stat st {};
    if (::fstat(folder, &st) != 0) return false;
    UniqueFd current;
    int at = folder;
    // Up through "..", which no link can redirect, until the destination or the root.
    for (;;) {
        // Climbing starts at `folder` itself, so the destination counts as containing itself.
        if (st.st_dev == device_ && st.st_ino == inode_) return true;
        UniqueFd parent(::openat(at, "..", kFolderFlags));
        struct stat up {};
        // A parent identical to its child means the file system root was reached without meeting
        // the destination; a failed open or fstat also answers false.
        if (!parent.valid() || ::fstat(parent.get(), &up) != 0 || same_item(up, st)) return false;
        current = std::move(parent);
        at = current.get();
        st = up;
    }
}

int FolderWalk::deepest_fd() const { return levels_.empty() ? dest_->fd() : levels_.back().fd.get(); }

// Opens component `at` below the deepest held folder. With O_NOFOLLOW a symbolic link is refused
// (ENOTDIR or ELOOP) and is then examined on its own.
Result<FolderWalk::Stepped> FolderWalk::step(std::span<const std::string> parts, std::size_t at, bool create) const {
    const int parent = deepest_fd();
    const char* name = parts[at].c_str();
    UniqueFd fd(::openat(parent, name, kFolderFlags));
    if (!fd.valid() && errno == ENOENT && create) {
        // EEXIST is tolerated because another walk may create the same folder between the failed
        // open and mkdirat.
        if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return fail_errno(errno);
        // Whatever now sits there (a racing link included) is checked like the rest.
        fd = UniqueFd(::openat(parent, name, kFolderFlags));
    }
    if (fd.valid()) return Stepped{std::move(fd)};
    const int err = errno;
    struct stat st {};
    // Only a name that lstat confirms to be a link is reopened with the link followed. Any other
    // error is returned as the system's.
    if ((err == ENOTDIR || err == ELOOP) && ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
        UniqueFd target(::openat(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (target.valid() && dest_->contains(target.get())) return Stepped{std::move(target), true};
        // The message names the path up to the link: parts {"a", "b", "c"} with at 1 gives "a/b".
        return fail(std::string(kLinkLeadsOutside) + join_components(parts.first(at + 1)));
    }
    return fail_errno(err);
}

bool FolderWalk::climb_to(std::size_t depth) {
    // Nothing needs opening when no levels are dropped, when the destination itself is the target,
    // or when level depth-1 still holds its descriptor.
    if (depth == levels_.size() || depth == 0 || levels_[depth - 1].fd.valid()) {
        levels_.erase(levels_.begin() + static_cast<std::ptrdiff_t>(depth), levels_.end());
        return true;
    }
    std::size_t kept = depth;
    while (kept > 0 && !levels_[kept - 1].fd.valid()) --kept;
    const std::size_t up = levels_.size() - depth;
    // Climbing costs `up` opens of ".." and descending from the kept level costs depth-kept steps.
    // With 10 levels, depth 6 and kept 3, up is 4 against 3, so the climb is refused.
    if (up > depth - kept) return false;
    for (std::size_t i = depth; i < levels_.size(); ++i) {
        // A folder reached through a link has as its ".." the real parent of the link's target,
        // not the folder named before it, so climbing past one would land elsewhere.
        if (levels_[i].through_link) return false;
    }
    // A duplicate is climbed from because each reassignment of `at` closes the descriptor it held.
    UniqueFd at(::fcntl(levels_.back().fd.get(), F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; i < up && at.valid(); ++i) at = UniqueFd(::openat(at.get(), "..", kFolderFlags));
    if (!at.valid()) return false;
    levels_.erase(levels_.begin() + static_cast<std::ptrdiff_t>(depth), levels_.end());
    // After the erase, the last level is the one at depth, which now holds the descriptor reached
    // by climbing.
    levels_.back().fd = std::move(at);
    return true;
}

bool FolderWalk::jump(std::span<const std::string> parts) {
    const std::size_t from = levels_.size();
    // At least two remaining components are required; a single one costs step no more than a
    // lookup.
    if (parts.size() < from + 2) return false;
    const std::string rest = join_components(parts.subspan(from));
    if (rest.size() >= PATH_MAX) return false;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // The kernel refuses any symbolic link, magic link or ".." on the way, so a path opened here
    // cannot leave the deepest folder. A missing folder also fails, leaving creation to step.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    UniqueFd fd(static_cast<int>(::syscall(SYS_openat2, deepest_fd(), rest.c_str(), &how, sizeof how)));
    if (!fd.valid()) return false;
    // The current deepest level gives up its descriptor unless the level count is a multiple of
    // kKeptEvery. At 64 levels it is kept, at 5 it is closed.
    if (!levels_.empty() && levels_.size() % kKeptEvery != 0) levels_.back().fd = UniqueFd();
    for (std::size_t at = from; at < parts.size(); ++at) levels_.push_back({parts[at], UniqueFd()});
    levels_.back().fd = std::move(fd);
    return true;
}

Result<int> FolderWalk::enter(std::span<const std::string> parts, bool create) {
    std::size_t common = 0;
    while (common < levels_.size() && common < parts.size() && levels_[common].name == parts[common]) ++common;
    if (!climb_to(common)) {
        // Back to the deepest folder still held on the shared way; on from there.
        std::size_t kept = common;
        while (kept > 0 && !levels_[kept - 1].fd.valid()) --kept;
        levels_.erase(levels_.begin() + static_cast<std::ptrdiff_t>(kept), levels_.end());
    }
    // The single lookup is tried first; when it is refused, the loop below steps from wherever the
    // levels now end.
    if (jump(parts)) return deepest_fd();
    for (std::size_t at = levels_.size(); at < parts.size(); ++at) {
        auto stepped = step(parts, at, create);
        if (!stepped) return fail(std::move(stepped.error()));
        if (!levels_.empty() && levels_.size() % kKeptEvery != 0) levels_.back().fd = UniqueFd();
        levels_.push_back({parts[at], std::move(stepped->fd), stepped->through_link});
    }
    return deepest_fd();
}

Result<Place> FolderWalk::place(std::span<const std::string> parts, bool create) {
    // An empty path names the destination itself, which is no place for an item.
    if (parts.empty()) return fail_errno(EISDIR);
    auto folder = enter(parts.first(parts.size() - 1), create);
    if (!folder) return fail(std::move(folder.error()));
    // The name views the last element of `parts`, so `parts` must outlive the Place.
    return Place{*folder, parts.back()};
}

Result<OutputFile> FolderWalk::create_file(std::span<const std::string> parts, mode_t mode) {
    auto place_of = place(parts, true);
    if (!place_of) return fail(std::move(place_of.error()));
    // Folders are created when missing, then the file is made in the last one.
    return open_output_file(place_of->folder, parts.back(), mode);
}

}  // namespace korvan
