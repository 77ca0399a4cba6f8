// Which file an archive was when it was listed. Entries are read by their
// index in the listing; that index names the same entry only while the file
// at the archive's path is still the one listed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "lib/common/error.hpp"

namespace korvan {

struct ArchiveIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    friend bool operator==(const ArchiveIdentity&, const ArchiveIdentity&) = default;
};

// An archive whose entries are read by index, with the identity its listing
// had; without one the file is read as it is now.
struct ListedArchive {
    ListedArchive(std::filesystem::path where, std::optional<ArchiveIdentity> listed = std::nullopt)
        : path(std::move(where)), identity(listed) {}
    std::filesystem::path path;
    std::optional<ArchiveIdentity> identity;
};

inline constexpr std::string_view kArchiveChangedOnDisk = "the archive changed on disk since it was listed";

ArchiveIdentity identity_of(const struct stat& st);

// The identity of the file at `path` now (links followed, as opening does);
// the system's error when it cannot be read.
Result<ArchiveIdentity> archive_identity(const std::filesystem::path& path);

// Nothing when no identity is expected or the file open at `fd` has it;
// otherwise kArchiveChangedOnDisk (or the system's error).
Result<void> check_identity(int fd, const std::optional<ArchiveIdentity>& expected);

// The same for the file at `path`, for work that opens it by name itself.
Result<void> check_identity(const std::filesystem::path& path, const std::optional<ArchiveIdentity>& expected);

}  // namespace korvan
