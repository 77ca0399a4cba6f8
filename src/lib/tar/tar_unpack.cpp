#include "lib/tar/tar_unpack.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "lib/safe_path.hpp"

namespace korvan::tar {
namespace {

std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool is_named(std::string_view part) { return !part.empty() && part != "." && part != ".."; }

// The path's components without empty and "." ones; absent when one is "..".
std::optional<std::vector<std::string>> entry_components(std::string_view path) {
    std::vector<std::string> parts;
    for (const auto part : split(path)) {
        if (part == "..") return std::nullopt;
        if (is_named(part)) parts.emplace_back(part);
    }
    return parts;
}

// "." and ".." resolved lexically; absent when the path is absolute or leaves its root.
std::optional<std::vector<std::string>> resolved_components(std::string_view path) {
    if (!check_contained(path)) return std::nullopt;
    std::vector<std::string> parts;
    for (const auto part : split(path)) {
        if (part == "..") {
            parts.pop_back();
        } else if (is_named(part)) {
            parts.emplace_back(part);
        }
    }
    return parts;
}

Error unpack_error(std::string cause) { return Error(std::move(cause)).wrap(kUnpackFailed); }

std::optional<std::string> real_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

bool inside(const std::string& root, const std::string& path) {
    return path == root || (path.starts_with(root) && (root == "/" || path[root.size()] == '/'));
}

std::string join(const std::string& dir, const std::string& name) {
    return dir == "/" ? dir + name : dir + "/" + name;
}

// Walks or makes the folders of `parts` below `root` and returns the real path
// reached. A symbolic link on the way is followed only when it leads inside.
Result<std::string> enter_folders(const std::string& root, std::span<const std::string> parts, bool create) {
    std::string current = root;
    for (const auto& part : parts) {
        const std::string next = join(current, part);
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT || !create) return fail(Error::from_errno(errno).wrap(kUnpackFailed));
            if (::mkdir(next.c_str(), 0777) != 0 && errno != EEXIST) {
                return fail(Error::from_errno(errno).wrap(kUnpackFailed));
            }
            current = next;
        } else if (S_ISLNK(st.st_mode)) {
            const auto target = real_path(next);
            if (!target || !inside(root, *target)) {
                return fail(unpack_error("a symbolic link on the way leads outside the destination: " + next));
            }
            current = *target;
        } else if (S_ISDIR(st.st_mode)) {
            current = next;
        } else {
            return fail(Error::from_errno(ENOTDIR).wrap(kUnpackFailed));
        }
    }
    return current;
}

void make_plain(archive_entry* entry) {
    switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
        case AE_IFLNK:
        case AE_IFREG: break;
        default:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_rdev(entry, 0);
    }
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
}

// A folder entry where a symbolic link already sits would be written through
// it: allowed only when the link leads inside the destination.
Result<void> check_folder_target(const std::string& root, const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    const auto real = real_path(target);
    if (!real || !inside(root, *real)) {
        return fail(unpack_error("a symbolic link in the way leads outside the destination: " + target));
    }
    return {};
}

// Points a hard link at its target's place under `root`; a target outside
// the destination, or reached through a link leading outside, is refused.
Result<void> place_hard_link(const std::string& root, archive_entry* e) {
    const std::string link = archive_entry_hardlink(e);
    const auto parts = resolved_components(link);
    if (!parts || parts->empty()) return fail(unpack_error("hard link target outside the destination: " + link));
    const std::span<const std::string> all(*parts);
    auto parent = enter_folders(root, all.first(all.size() - 1), false);
    if (!parent) return fail(std::move(parent.error()));
    archive_entry_copy_hardlink(e, join(*parent, parts->back()).c_str());
    return {};
}

}  // namespace

Result<std::unique_ptr<TarUnpacker>> TarUnpacker::open(const std::filesystem::path& dest) {
    std::unique_ptr<TarUnpacker> unpacker(new TarUnpacker());
    const auto root = real_path(dest.native());
    if (!root) return fail_errno(errno);
    unpacker->root_ = *root;
    unpacker->disk_ = archive_write_disk_new();
    if (unpacker->disk_ == nullptr) return fail(unpack_error("out of memory"));
    // Our guards above replace libarchive's SECURE_* flags. Files and links
    // are created exclusively; whatever is in the way (a link included) is
    // removed and the creation retried, so it is never written through.
    archive_write_disk_set_options(unpacker->disk_, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM);
    return unpacker;
}

TarUnpacker::~TarUnpacker() {
    if (disk_ != nullptr) archive_write_free(disk_);
}

Error TarUnpacker::disk_failure() const {
    const char* text = archive_error_string(disk_);
    return unpack_error(text != nullptr ? text : "cannot write the entry");
}

Result<void> TarUnpacker::unpack(TarWalk& walk, const TarEntry& entry) {
    const auto parts = entry_components(entry.raw_path);
    if (!parts || parts->empty()) return {};
    const std::span<const std::string> all(*parts);
    auto parent = enter_folders(root_, all.first(all.size() - 1), true);
    if (!parent) return fail(std::move(parent.error()));
    const std::string target = join(*parent, parts->back());

    archive_entry* e = entry.entry;
    if (archive_entry_filetype(e) == AE_IFDIR) {
        if (auto r = check_folder_target(root_, target); !r) return r;
    }
    if (archive_entry_hardlink(e) != nullptr) {
        if (auto r = place_hard_link(root_, e); !r) return r;
    }
    make_plain(e);
    archive_entry_copy_pathname(e, target.c_str());
    return write_entry(walk, e);
}

Result<void> TarUnpacker::write_entry(TarWalk& walk, archive_entry* e) {
    if (archive_write_header(disk_, e) < ARCHIVE_WARN) return fail(disk_failure());
    if (archive_entry_size(e) > 0) {
        auto copied = walk.copy_data([&](const void* bytes, std::size_t size, la_int64_t offset) -> Result<void> {
            if (archive_write_data_block(disk_, bytes, size, offset) < ARCHIVE_WARN) return fail(disk_failure());
            return {};
        });
        if (!copied) return copied;
    }
    if (archive_write_finish_entry(disk_) < ARCHIVE_WARN) return fail(disk_failure());
    return {};
}

Result<void> TarUnpacker::finish() {
    if (archive_write_close(disk_) < ARCHIVE_WARN) return fail(disk_failure());
    return {};
}

}  // namespace korvan::tar
