/*
 * Streams one archive entry into a new file. The stream is opened first, so an archive changed on
 * disk fails before anything is created. The bytes go through `pump` into a temporary beside the
 * target, and only a complete, closed temporary is published under the name, never replacing
 * anything.
 */
#include "gui/core/entry_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "gui/core/file_ops.hpp"
#include "gui/core/unique_fd.hpp"
#include "lib/common/live_temporaries.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

// Each call to `pump` copies through one 256 KiB buffer.
constexpr std::size_t kChunk = std::size_t(256) << 10;

// Accepts one path component only: "a.txt" passes, while "", ".", "..", "dir/a.txt" and a name
// holding a NUL fail.
bool ordinary_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

EntryFileError system_error(EntryFileStep step, int errnum) { return {step, Error::from_errno(errnum).message()}; }

// Reads until the stream returns zero bytes. A read failure is labelled Read with the engine's
// text, and a write failure is labelled Write with the errno text.
std::optional<EntryFileError> pump(EntryStream& stream, int fd) {
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
        auto n = stream.read(buffer);
        if (!n) return EntryFileError{EntryFileStep::Read, n.error().message()};
        if (*n == 0) return std::nullopt;
        if (const int err = write_all(fd, std::span(buffer).first(*n)); err != 0) {
            return system_error(EntryFileStep::Write, err);
        }
    }
}

}  // namespace

std::optional<EntryFileError> write_entry_file(const ListedArchive& archive, std::size_t index, const fs::path& folder,
                                               const std::string& name, mode_t mode) {
    auto stream = EntryStream::open(archive.path, index, archive.identity);
    if (!stream) return EntryFileError{EntryFileStep::Read, stream.error().message()};
    // The name is checked after the stream opens, so an archive changed on disk is reported ahead
    // of a bad name.
    if (!ordinary_name(name)) return system_error(EntryFileStep::Write, EINVAL);
    const fs::path target = folder / name;
    // Anything at the name, a dangling link included, is refused before a byte is read.
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) return system_error(EntryFileStep::Write, EEXIST);
    // Written under a temporary name, so the name never holds part of the entry.
    auto temp = create_temp_beside(folder, mode);
    if (!temp) return EntryFileError{EntryFileStep::Write, temp.error().message()};
    auto failure = pump(*stream, temp->fd.get());
    // A failed close still fails the write, but it never replaces an earlier read or write error.
    if (temp->fd.close() != 0 && !failure) failure = system_error(EntryFileStep::Write, errno);
    if (failure) {
        temporaries::remove(temp->path);
        return failure;
    }
    // This rename refuses an item that appeared at the name meanwhile, even though `lstat` found
    // nothing earlier.
    if (auto published = publish_temp(temp->path, target, Publish::NeverReplacing); !published) {
        return EntryFileError{EntryFileStep::Write, published.error().message()};
    }
    return std::nullopt;
}

std::optional<ListedArchive> listed_archive(const KorvanApp& app) {
    if (!app.archive_path) return std::nullopt;
    return ListedArchive(*app.archive_path, app.archive_identity);
}

}  // namespace korvan
