#include "lib/tar/tar_unpack.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <vector>


namespace korvan::tar {
namespace {

bool is_named(std::string_view part) { return !part.empty() && part != "." && part != ".."; }

// The path's components without empty and "." ones; absent when one is "..".
std::optional<std::vector<std::string>> entry_components(std::string_view path) {
    std::vector<std::string> parts;
    parts.reserve(static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1);
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (is_named(part)) parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

Error unpack_error(std::string cause) { return Error(std::move(cause)).wrap(kUnpackFailed); }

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

// libarchive's disk writer takes paths: an item is named through its
// folder's descriptor, so the path stays short whatever the depth and the
// folders on the way are not looked up again.
std::string in_folder(int folder, std::string_view name) {
    std::string path = "/proc/self/fd/" + std::to_string(folder);
    if (!name.empty()) path += "/" + std::string(name);
    return path;
}

// Component by component order of two joined paths: "/" sorts below every
// byte of a name, and a folder before what lies in it.
bool below_in_order(std::string_view a, std::string_view b) {
    const auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return rank(x) < rank(y); });
}

timespec entry_time(bool is_set, time_t seconds, long nanoseconds) {
    return is_set ? timespec{seconds, nanoseconds} : timespec{0, UTIME_OMIT};
}

Result<void> write_at(int fd, std::span<const std::uint8_t> data, std::uint64_t offset) {
    while (!data.empty()) {
        const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        data = data.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

// The data read for an entry disagrees with the size its header gives.
Error size_mismatch(const TarEntry& entry) {
    return Error("the entry's data does not match the size in its header: " + entry.raw_path).wrap(kParseFailed);
}

// The entry's data blocks at their offsets in `fd`, which ends up
// `entry.file_size` long; a block past that size, or a file other than a
// sparse one whose data ends short of it, is refused.
Result<void> copy_file_data(TarWalk& walk, const TarEntry& entry, int fd) {
    const std::uint64_t size = entry.file_size;
    std::uint64_t end = 0;
    auto copied = walk.copy_data([&](const void* bytes, std::size_t length, la_int64_t offset) -> Result<void> {
        const auto at = static_cast<std::uint64_t>(offset);
        if (offset < 0 || at > size || length > size - at) return fail(size_mismatch(entry));
        end = std::max(end, at + length);
        return write_at(fd, {static_cast<const std::uint8_t*>(bytes), length}, at);
    });
    if (!copied) return copied;
    // A sparse file may end in a hole; any other file is its data exactly.
    if (!entry.sparse && end != size) return fail(size_mismatch(entry));
    if (entry.sparse && ::ftruncate(fd, static_cast<off_t>(size)) != 0) return fail_errno(errno);
    return {};
}

// The entry's permission bits (as stored, without the file-creation mask)
// and times; a refusal is the system's error.
Result<void> set_mode_and_times(int fd, archive_entry* e) {
    if (::fchmod(fd, archive_entry_perm(e)) != 0) return fail_errno(errno);
    const timespec times[2] = {
        entry_time(archive_entry_atime_is_set(e), archive_entry_atime(e), archive_entry_atime_nsec(e)),
        entry_time(archive_entry_mtime_is_set(e), archive_entry_mtime(e), archive_entry_mtime_nsec(e))};
    if (::futimens(fd, times) != 0) return fail_errno(errno);
    return {};
}

}  // namespace

Result<std::unique_ptr<TarUnpacker>> TarUnpacker::open(const std::filesystem::path& dest) {
    auto root = Destination::open(dest);
    if (!root) return fail(std::move(root.error()));
    std::unique_ptr<TarUnpacker> unpacker(new TarUnpacker(std::move(*root)));
    unpacker->disk_ = archive_write_disk_new();
    if (unpacker->disk_ == nullptr) return fail(unpack_error("out of memory"));
    // Our guards above replace libarchive's SECURE_* flags. Files and links
    // are created exclusively; whatever is in the way (a link included) is
    // removed and the creation retried, so it is never written through.
    // Folders are made by our walk alone: libarchive would make a removed
    // destination anew, and whatever is missing above it; and it would set
    // the modes and times of folder entries at the end through paths whose
    // descriptors are gone by then.
    archive_write_disk_set_options(unpacker->disk_,
                                   ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_NO_AUTODIR);
    return unpacker;
}

TarUnpacker::~TarUnpacker() {
    if (disk_ != nullptr) archive_write_free(disk_);
}

Error TarUnpacker::disk_failure() const {
    const char* text = archive_error_string(disk_);
    return unpack_error(text != nullptr ? text : "cannot write the entry");
}

Error TarUnpacker::write_failure() const {
    const int err = archive_errno(disk_);
    if (err > 0) return Error::from_errno(err);
    return disk_failure();
}

Result<void> TarUnpacker::unpack(TarWalk& walk, const TarEntry& entry) {
    const auto parts = entry_components(without_root(entry.raw_path));
    if (!parts || parts->empty()) return {};
    archive_entry* e = entry.entry;
    make_plain(e);
    if (archive_entry_filetype(e) == AE_IFDIR && archive_entry_hardlink(e) == nullptr) return make_folder(*parts, e);
    auto place = folders_.place(*parts, true);
    if (!place) return fail(std::move(place.error()).wrap(kUnpackFailed));
    if (archive_entry_filetype(e) == AE_IFREG && archive_entry_hardlink(e) == nullptr) {
        return write_file(walk, entry, *place);
    }
    if (archive_entry_hardlink(e) != nullptr) {
        if (auto r = place_hard_link(e); !r) return r;
    }
    archive_entry_copy_pathname(e, in_folder(place->folder, place->name).c_str());
    return write_entry(walk, e);
}

Result<void> TarUnpacker::place_hard_link(archive_entry* e) {
    const std::string link = archive_entry_hardlink(e);
    const auto parts = contained_components(without_root(link));
    if (!parts || parts->empty()) return fail(unpack_error("hard link target outside the destination: " + link));
    auto target = link_targets_.place(*parts, false);
    if (!target) return fail(std::move(target.error()).wrap(kUnpackFailed));
    archive_entry_copy_hardlink(e, in_folder(target->folder, target->name).c_str());
    return {};
}

Result<void> TarUnpacker::make_folder(const std::vector<std::string>& parts, archive_entry* e) {
    // A file in the folder's place is replaced; a link there is followed
    // only when it leads inside the destination.
    auto place = folders_.place(parts, true);
    if (!place) return fail(std::move(place.error()).wrap(kUnpackFailed));
    const std::string name(place->name);
    struct stat st {};
    if (::fstatat(place->folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
        !S_ISLNK(st.st_mode) && ::unlinkat(place->folder, name.c_str(), 0) != 0) {
        return fail(Error::from_errno(errno).wrap(kUnpackFailed));
    }
    if (auto entered = folders_.enter(parts, true); !entered) return fail(std::move(entered.error()).wrap(kUnpackFailed));
    folder_entries_.push_back({join_components(parts), archive_entry_perm(e),
                               entry_time(archive_entry_atime_is_set(e), archive_entry_atime(e), archive_entry_atime_nsec(e)),
                               entry_time(archive_entry_mtime_is_set(e), archive_entry_mtime(e), archive_entry_mtime_nsec(e))});
    return {};
}

Result<void> TarUnpacker::write_file(TarWalk& walk, const TarEntry& entry, const Place& place) {
    // Written fresh and put under its name only once whole: a failure leaves
    // whatever was there before as it was.
    auto file = open_output_file(place.folder, std::string(place.name), 0600);
    if (!file) return fail(std::move(file.error()).wrap(kUnpackFailed));
    if (auto copied = copy_file_data(walk, entry, file->fd()); !copied) return copied;
    if (auto set = set_mode_and_times(file->fd(), entry.entry); !set) return set;
    // Putting it under its name fails where a folder stands there.
    if (auto placed = file->close(); !placed) return fail(std::move(placed.error()).wrap(kUnpackFailed));
    return {};
}

Result<void> TarUnpacker::write_entry(TarWalk& walk, archive_entry* e) {
    if (archive_write_header(disk_, e) < ARCHIVE_WARN) return fail(disk_failure());
    return write_data(walk, e);
}

Result<void> TarUnpacker::write_data(TarWalk& walk, archive_entry* e) {
    if (archive_entry_size(e) > 0) {
        auto copied = walk.copy_data([&](const void* bytes, std::size_t size, la_int64_t offset) -> Result<void> {
            // A failed write() comes back as a warning, as does data past the entry's size.
            if (archive_write_data_block(disk_, bytes, size, offset) != ARCHIVE_OK) return fail(write_failure());
            return {};
        });
        if (!copied) return copied;
    }
    // Modes and times that cannot be set come back as warnings.
    if (archive_write_finish_entry(disk_) != ARCHIVE_OK) return fail(write_failure());
    return {};
}

Result<void> TarUnpacker::finish() {
    if (archive_write_close(disk_) != ARCHIVE_OK) return fail(write_failure());
    // Deepest first: a folder closed to its owner's search keeps the ones below it reachable.
    std::stable_sort(folder_entries_.begin(), folder_entries_.end(),
                     [](const FolderEntry& a, const FolderEntry& b) { return below_in_order(b.path, a.path); });
    for (const FolderEntry& folder : folder_entries_) {
        auto fd = folders_.enter(*entry_components(folder.path), false);
        if (!fd) return fail(std::move(fd.error()).wrap(kUnpackFailed));
        // The walk holds folders as paths only; the descriptor's own name reaches the folder.
        const std::string path = in_folder(*fd, "");
        if (::chmod(path.c_str(), folder.mode) != 0) return fail_errno(errno);
        const timespec times[2] = {folder.atime, folder.mtime};
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return fail_errno(errno);
    }
    return {};
}

}  // namespace korvan::tar
