#include "gui/core/entry_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "gui/core/unique_fd.hpp"
#include "lib/engine.hpp"

namespace korvan {
namespace {

constexpr std::size_t kChunk = std::size_t(256) << 10;

bool ordinary_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

EntryFileError system_error(EntryFileStep step, int errnum) { return {step, Error::from_errno(errnum).message()}; }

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
    if (!ordinary_name(name)) return system_error(EntryFileStep::Write, EINVAL);
    const fs::path target = folder / name;
    // O_EXCL fails on anything at the name, a dangling link included.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return system_error(EntryFileStep::Write, errno);
    auto failure = pump(*stream, fd);
    if (::close(fd) != 0 && !failure) failure = system_error(EntryFileStep::Write, errno);
    if (failure) ::unlink(target.c_str());
    return failure;
}

std::optional<ListedArchive> listed_archive(const KorvanApp& app) {
    if (!app.archive_path) return std::nullopt;
    return ListedArchive(*app.archive_path, app.archive_identity);
}

}  // namespace korvan
