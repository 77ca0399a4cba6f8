/*
 * Does the preview work on worker threads: reads a bounded start of a file or ZIP entry and turns
 * it into preview text or decoded pixels, or counts a folder's direct entries. Disk files go
 * through read_regular_file and archive entries through read_entry_prefix; both feed the shared
 * text cut or image decoder. Failures become user-facing messages with a prefix. The image decode
 * and the folder walk get the ticket and can stop once superseded.
 */
#include "gui/preview/preview_workers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gui/core/size_text.hpp"
#include "gui/core/unique_fd.hpp"
#include "gui/preview/image_decode.hpp"
#include "gui/preview/text_cut.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

std::string system_error(int code) { return std::strerror(code); }

struct FileStart {
    std::string bytes;        // at most the bytes asked for
    std::uint64_t size = 0;  // the file's size
};

// Opens without blocking (a FIFO with no writer would hold the worker for
// ever), refuses anything but a regular file, and reads at most `max_bytes`.
// Errors are the system's text.
std::expected<FileStart, std::string> read_regular_file(const fs::path& path, std::size_t max_bytes) {
    // O_CLOEXEC keeps the descriptor out of any child process started meanwhile.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(system_error(errno));
    struct stat status{};
    // Testing the open descriptor rather than the path means the file checked is the file read.
    if (::fstat(fd.get(), &status) != 0) return std::unexpected(system_error(errno));
    if (!S_ISREG(status.st_mode)) return std::unexpected(std::string("not a regular file"));
    FileStart start;
    start.size = static_cast<std::uint64_t>(status.st_size);
    // The recorded size is a hint: files of the system's pseudo file systems
    // record 0 and still have content, and a file may grow while it is read.
    std::size_t done = 0;
    // One byte past the recorded size lets a file that grew fill the buffer and trigger growth.
    // E.g. a recorded size of 0: the buffer starts at 1 byte, then grows to 65536, capped by
    // max_bytes.
    start.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(start.size + 1, max_bytes)));
    while (done < max_bytes) {
        // Doubles, at least 64 KiB and never past max_bytes, so the loop ends once max_bytes have
        // been read.
        if (done == start.bytes.size()) start.bytes.resize(std::min(max_bytes, std::max<std::size_t>(done * 2, 65536)));
        const ssize_t n = ::read(fd.get(), start.bytes.data() + done, start.bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(system_error(errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    start.bytes.resize(done);
    // Never less than the bytes read, so a file that grew reports at least that many.
    start.size = std::max<std::uint64_t>(start.size, done);
    return start;
}

// A view with no copy, valid only while `text` lives.
std::span<const std::uint8_t> as_bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

ImagePreviewResult image_result(SlotResult<RgbaImage> decoded, std::size_t index, const std::string& name) {
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return ImagePreviewData{std::move(decoded->pixels), decoded->width, decoded->height, index, name};
}

}  // namespace

std::string path_name_text(const fs::path& path) {
    fs::path item = path;
    // A trailing separator leaves an empty file name, so "a/b/" becomes "a/b" and gives "b". A
    // root such as "/" has no relative path and gives an empty name.
    if (item.has_relative_path() && !item.has_filename()) item = item.parent_path();
    const std::string name = item.filename().native();
    if (name == "." || name == "..") return {};
    return lossy_utf8(name);
}

TextPreviewResult fs_text_preview_worker(const fs::path& path, const std::string& name) {
    // The text shown depends only on the deciding bytes and the file's size.
    auto start = read_regular_file(path, kPreviewTextDeciding + 1);
    if (!start) return std::unexpected("Read failed: " + start.error());
    return TextPreviewData{preview_text_content(start->bytes, start->size), kNoEntryIndex, name};
}

TextPreviewResult text_preview_worker(const ListedArchive& archive, std::size_t index, const std::string& name) {
    auto prefix = read_entry_prefix(archive.path, index, kPreviewTextSource + 1, archive.identity);
    if (!prefix) return std::unexpected("Extract failed: " + prefix.error().message());
    // The extra byte read is cut off here; total_size, not the prefix length, decides the size
    // note.
    const std::string_view data = as_text(prefix->data).substr(0, kPreviewTextSource);
    return TextPreviewData{preview_text_content(data, prefix->total_size), index, name};
}

ImagePreviewResult fs_image_preview_worker(const fs::path& path, const std::string& name,
                                           const PreviewTicket& ticket) {
    auto file = read_regular_file(path, kPreviewImageBytes + 1);
    if (!file) return std::unexpected("Read failed: " + file.error());
    // The ticket lets the decode give up once a newer request exists.
    return image_result(decode_preview_image(as_bytes(file->bytes), ticket), kNoEntryIndex, name);
}

ImagePreviewResult image_preview_worker(const ListedArchive& archive, std::size_t index, const std::string& name,
                                        const PreviewTicket& ticket) {
    auto prefix = read_entry_prefix(archive.path, index, kPreviewImageBytes + 1, archive.identity);
    if (!prefix) return std::unexpected("Extract failed: " + prefix.error().message());
    return image_result(decode_preview_image(prefix->data, ticket), index, name);
}

TextPreviewResult fs_dir_preview_worker(const fs::path& path, const std::string& name, const PreviewTicket& ticket) {
    std::uint64_t files = 0, folders = 0, total = 0;
    // A folder that cannot be opened is not an error: the summary shows zero counts.
    if (DIR* dir = ::opendir(path.c_str())) {
        const int dir_fd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            // Checked per entry, so a huge folder stops soon after being superseded; the directory
            // is closed before returning.
            if (ticket.superseded()) {
                ::closedir(dir);
                return std::unexpected(std::string(kSupersededPreview));
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            struct stat status{};
            // Links are not followed, so a link to a folder counts as a file with the link's own
            // size. Entries that cannot be stat'ed, such as ones removed meanwhile, are skipped.
            if (::fstatat(dir_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(status.st_mode)) {
                ++folders;
            } else {
                ++files;
                // Only non-folders add to the total; a subfolder's contents are not summed.
                total += static_cast<std::uint64_t>(status.st_size);
            }
        }
        ::closedir(dir);
    }
    std::string content = "Folder: " + path_name_text(path) + "\n\n  Files: " + std::to_string(files) +
                          "\n  Folders: " + std::to_string(folders) + "\n  Total size: " + byte_size_text(total);
    return TextPreviewData{std::move(content), kNoEntryIndex, name};
}

}  // namespace korvan
