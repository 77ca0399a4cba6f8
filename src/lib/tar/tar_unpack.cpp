#include "lib/tar/tar_unpack.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>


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

// A folder entry where a symbolic link already sits would be written through
// it: allowed only when the link leads inside the destination.
Result<void> check_folder_target(const Destination& dest, std::span<const std::string> parts,
                                 const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    if (auto entered = dest.enter_folders(parts, false); !entered) {
        return fail(std::move(entered.error()).wrap(kUnpackFailed));
    }
    return {};
}

// Points a hard link at its target's place under the destination; a target
// outside it, or reached through a link leading outside, is refused.
Result<void> place_hard_link(const Destination& dest, archive_entry* e) {
    const std::string link = archive_entry_hardlink(e);
    const auto parts = contained_components(link);
    if (!parts || parts->empty()) return fail(unpack_error("hard link target outside the destination: " + link));
    auto target = dest.place(*parts, false);
    if (!target) return fail(std::move(target.error()).wrap(kUnpackFailed));
    archive_entry_copy_hardlink(e, target->c_str());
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
    // destination anew, and whatever is missing above it.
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
    const auto parts = entry_components(entry.raw_path);
    if (!parts || parts->empty()) return {};
    auto target = dest_.place(*parts, true);
    if (!target) return fail(std::move(target.error()).wrap(kUnpackFailed));

    archive_entry* e = entry.entry;
    if (archive_entry_filetype(e) == AE_IFDIR) {
        if (auto r = check_folder_target(dest_, *parts, *target); !r) return r;
    }
    if (archive_entry_hardlink(e) != nullptr) {
        if (auto r = place_hard_link(dest_, e); !r) return r;
    }
    make_plain(e);
    archive_entry_copy_pathname(e, target->c_str());
    return write_entry(walk, e);
}

Result<void> TarUnpacker::write_entry(TarWalk& walk, archive_entry* e) {
    if (archive_write_header(disk_, e) < ARCHIVE_WARN) return fail(disk_failure());
    auto written = write_data(walk, e);
    // A file not written whole is removed: no partial file stays under its final name.
    if (!written && archive_entry_filetype(e) == AE_IFREG && archive_entry_hardlink(e) == nullptr) {
        ::unlink(archive_entry_pathname(e));
    }
    return written;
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
    if (archive_write_close(disk_) < ARCHIVE_WARN) return fail(disk_failure());
    return {};
}

}  // namespace korvan::tar
