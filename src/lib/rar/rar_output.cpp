#include "lib/rar/rar_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/safe_path.hpp"

namespace korvan::rar {

namespace fs = std::filesystem;

namespace {

// The path's components with "." dropped and ".." resolved (the name has
// passed the containment rule, so it never climbs above the destination).
std::vector<std::string> components(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

Result<fs::path> real_path(const fs::path& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return fail_errno(errno);
    return fs::path(buffer);
}

bool inside(const fs::path& real, const fs::path& root) {
    const auto& r = real.native();
    const auto& base = root.native();
    return r == base || (r.starts_with(base) && (base.ends_with('/') || r[base.size()] == '/'));
}

Error outside(std::string_view name) { return Error("경로 탈출 시도 감지: " + std::string(name)); }

// Creates or checks the folders `parts[0, count)` below the destination's real
// path, one at a time; a link on the way must lead back inside. Returns the
// real path of the last folder.
Result<fs::path> prepare_folders(const fs::path& dest, const std::vector<std::string>& parts, std::size_t count,
                                 std::string_view name) {
    auto root = real_path(dest);
    if (!root) return fail(std::move(root.error()));
    fs::path current = *root;
    for (std::size_t i = 0; i < count; ++i) {
        fs::path next = current / parts[i];
        struct stat st{};
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT) return fail_errno(errno);
            if (::mkdir(next.c_str(), 0777) != 0 && errno != EEXIST) return fail_errno(errno);
            if (::lstat(next.c_str(), &st) != 0) return fail_errno(errno);
        }
        if (S_ISLNK(st.st_mode)) {
            auto target = real_path(next);
            if (!target) return fail(std::move(target.error()));
            if (!inside(*target, *root)) return fail(outside(name));
            next = *target;
        } else if (!S_ISDIR(st.st_mode)) {
            return fail_errno(ENOTDIR);
        }
        current = std::move(next);
    }
    return current;
}

// Removes whatever non-folder sits at `path`, so that a new item replaces it.
Result<void> clear_place(const fs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Result<void>{} : fail_errno(errno);
    if (S_ISDIR(st.st_mode)) return fail_errno(EISDIR);
    if (::unlink(path.c_str()) != 0) return fail_errno(errno);
    return {};
}

std::string joined_parent(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) out += parts[i] + "/";
    return out;
}

}  // namespace

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> OutputFile::write_all(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Result<void> OutputFile::close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail_errno(errno);
    return {};
}

Result<OutputFile> create_output_file(const fs::path& dest, std::string_view name, mode_t mode) {
    const auto parts = components(name);
    if (parts.empty()) return fail_errno(EISDIR);
    auto parent = prepare_folders(dest, parts, parts.size() - 1, name);
    if (!parent) return fail(std::move(parent.error()));
    const fs::path path = *parent / parts.back();
    // A link, device or pipe in the file's place is replaced, never opened:
    // writing through it would land outside or hang on a pipe without reader.
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (auto cleared = clear_place(path); !cleared) return fail(std::move(cleared.error()));
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return fail_errno(errno);
    OutputFile out(fd);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail_errno(EEXIST);
    return out;
}

Result<void> create_output_folder(const fs::path& dest, std::string_view name) {
    const auto parts = components(name);
    auto folder = prepare_folders(dest, parts, parts.size(), name);
    if (!folder) return fail(std::move(folder.error()));
    return {};
}

Result<void> create_output_symlink(const fs::path& dest, std::string_view name, std::string_view target) {
    const auto parts = components(name);
    if (parts.empty()) return fail_errno(EISDIR);
    // An absolute target leaves the destination wherever the link sits; the
    // joined path below would only see an empty component.
    if (target.empty() || target.starts_with('/') || !check_contained(joined_parent(parts) + std::string(target))) {
        return fail(outside(name));
    }
    auto parent = prepare_folders(dest, parts, parts.size() - 1, name);
    if (!parent) return fail(std::move(parent.error()));
    const fs::path path = *parent / parts.back();
    if (auto cleared = clear_place(path); !cleared) return cleared;
    if (::symlink(std::string(target).c_str(), path.c_str()) != 0) return fail_errno(errno);
    return {};
}

Result<void> create_output_hardlink(const fs::path& dest, std::string_view name, std::string_view target) {
    const auto parts = components(name);
    const auto target_parts = components(target);
    if (parts.empty() || target_parts.empty() || !check_contained(target)) return fail(outside(name));
    auto target_parent = prepare_folders(dest, target_parts, target_parts.size() - 1, name);
    if (!target_parent) return fail(std::move(target_parent.error()));
    const fs::path source = *target_parent / target_parts.back();
    struct stat st{};
    if (::lstat(source.c_str(), &st) != 0) return fail_errno(errno);
    if (!S_ISREG(st.st_mode)) return fail(outside(name));
    auto parent = prepare_folders(dest, parts, parts.size() - 1, name);
    if (!parent) return fail(std::move(parent.error()));
    const fs::path path = *parent / parts.back();
    if (auto cleared = clear_place(path); !cleared) return cleared;
    if (::link(source.c_str(), path.c_str()) != 0) return fail_errno(errno);
    return {};
}

}  // namespace korvan::rar
