/*
 * Captures a file's device, inode, size and nanosecond modification time, then compares the file
 * as it is now, by descriptor or by path, with an identity captured earlier. A mismatch fails with
 * kArchiveChangedOnDisk.
 */
#include "lib/common/archive_identity.hpp"

#include <cerrno>

namespace korvan {
namespace {

Result<void> matches(const struct stat& st, const ArchiveIdentity& expected) {
    if (identity_of(st) != expected) return fail(std::string(kArchiveChangedOnDisk));
    return {};
}

}  // namespace

// The modification time becomes one nanosecond count: 5 s and 20 ns give 5'000'000'020.
ArchiveIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + std::int64_t(st.st_mtim.tv_nsec)};
}

Result<ArchiveIdentity> archive_identity(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail_errno(errno);
    return identity_of(st);
}

// fstat examines the file already open, so it is checked whatever the path names now.
Result<void> check_identity(int fd, const std::optional<ArchiveIdentity>& expected) {
    if (!expected) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail_errno(errno);
    return matches(st, *expected);
}

Result<void> check_identity(const std::filesystem::path& path, const std::optional<ArchiveIdentity>& expected) {
    if (!expected) return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail_errno(errno);
    return matches(st, *expected);
}

}  // namespace korvan
