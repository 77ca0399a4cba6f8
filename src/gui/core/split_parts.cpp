/*
 * Turns a finished archive file into a numbered set of parts named after the archive, or renames
 * it there whole when one part would hold it. Parts stream through one bounded buffer into fresh
 * temporary files beside their names, and each is flushed and given the source's mode. Only when
 * all are written and every name to be taken has passed the check against `may_replace` are they
 * renamed into place; then older parts past the new count are deleted. WrittenFiles removes
 * whatever it still tracks when the split returns early. compress_in_parts runs a caller's
 * compressor into a private work folder, splits the result and removes the folder when it returns.
 */
#include "gui/core/split_parts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "gui/core/output_names.hpp"
#include "gui/core/unique_fd.hpp"
#include "lib/common/live_temporaries.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

// Parts stream through this much memory whatever their size.
constexpr std::size_t kCopyBufferSize = std::size_t(1) << 20;

// Files this split has written; removed unless the split completes.
class WrittenFiles {
public:
    WrittenFiles() = default;
    WrittenFiles(const WrittenFiles&) = delete;
    WrittenFiles& operator=(const WrittenFiles&) = delete;
    // Runs on every return of split_into_parts; after keep() the list is empty and nothing is
    // removed.
    ~WrittenFiles() {
        for (const auto& path : paths_) temporaries::remove(path);
    }
    void add(fs::path path) { paths_.push_back(std::move(path)); }
    // A renamed part stays tracked under its final name, so a rename failing later still removes
    // the parts already in place.
    void rename_tracked(const fs::path& from, const fs::path& to) { std::replace(paths_.begin(), paths_.end(), from, to); }
    void keep() { paths_.clear(); }

private:
    std::vector<fs::path> paths_;
};

// The text is the action, the path made printable, then the errno's message, joined as "what path:
// message".
std::unexpected<Error> io_failure(std::string_view what, const fs::path& path, int errnum) {
    return fail(std::string(what) + " " + lossy_utf8(path.native()) + ": " + Error::from_errno(errnum).message());
}

// Sixteen lowercase hex digits: two random_device words, each read as eight nibbles from the
// lowest up.
std::string random_suffix() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device device;
    std::string suffix;
    for (int word = 0; word < 2; ++word) {
        for (unsigned bits = device(), i = 0; i < 8; ++i, bits >>= 4) suffix += kDigits[bits & 15];
    }
    return suffix;
}

// A new, empty file beside `target` under a name no other file has, readable
// by its owner alone until it is given its final mode.
Result<std::pair<UniqueFd, fs::path>> create_temp_beside(const fs::path& target) {
    // Only a name clash (EEXIST) is retried, up to 64 times with a new suffix; any other error
    // ends the search at once, and 64 clashes are reported against the part's own name.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // A name of its own length: a part's name near the file system's limit still gets one.
        const fs::path temp = target.parent_path() / (".korvan-" + random_suffix() + ".tmp");
        UniqueFd fd(temporaries::create_file(temp, O_WRONLY | O_CLOEXEC, 0600));
        if (fd.get() >= 0) return std::pair{std::move(fd), std::move(temp)};
        if (errno != EEXIST) return io_failure("Cannot create", temp, errno);
    }
    return io_failure("Cannot create", target, EEXIST);
}

// Loops because write may take fewer bytes than asked; EINTR retries the same write, and any other
// error stops at once.
Result<void> write_all(int fd, const std::uint8_t* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_failure("Cannot write", path, errno);
        data += n;
        size -= std::size_t(n);
    }
    return {};
}

// Copies the next `length` bytes of `source` into `dest` and flushes them.
Result<void> copy_part(int source, const fs::path& archive, std::uint64_t length, int dest, const fs::path& part,
                       std::vector<std::uint8_t>& buffer) {
    // Reads at most one buffer at a time, so memory stays at buffer.size() whatever the part's
    // length; with a 1 MiB buffer a 2.5 MiB part takes at least three reads.
    while (length > 0) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(length, buffer.size()));
        const ssize_t n = ::read(source, buffer.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_failure("Cannot read", archive, errno);
        // Reaching the end early means the source is shorter than the size fstat reported when the
        // split began.
        if (n == 0) return fail("Archive became shorter while being split: " + lossy_utf8(archive.native()));
        if (auto written = write_all(dest, buffer.data(), std::size_t(n), part); !written) return written;
        length -= std::uint64_t(n);
    }
    // The data is flushed before the part can be renamed into place.
    if (::fsync(dest) != 0) return io_failure("Cannot write", part, errno);
    return {};
}

}  // namespace

// Pads to three digits only: part 7 of "a.zip" is "a.007", part 1234 is "a.1234"; a name without
// an extension gets the number appended.
fs::path part_path(const fs::path& archive, std::uint64_t number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return fs::path(archive).replace_extension(digits);
}

namespace {

// Whatever stands at a part's name must be one the user was shown, and a file:
// checked before any name is taken, so a refusal leaves every file as it was.
Result<void> names_free_for(std::span<const fs::path> names, std::span<const fs::path> may_replace) {
    std::vector<fs::path> in_the_way;
    for (const auto& name : names) {
        std::error_code ec;
        // symlink_status judges a symbolic link at the name itself, not what it points at;
        // anything other than a missing name or a directory, including a name whose status could
        // not be read, must be among `may_replace`.
        const fs::file_type type = fs::symlink_status(name, ec).type();
        if (type == fs::file_type::not_found) continue;
        if (type == fs::file_type::directory) return io_failure("Cannot write", name, EISDIR);
        in_the_way.push_back(name);
    }
    return only_announced(in_the_way, may_replace);
}

// The parts of an older set past the new set's `count`, while they follow one another.
std::vector<fs::path> older_parts_after(const fs::path& archive, std::uint64_t count) {
    std::vector<fs::path> older;
    std::error_code ec;
    // Stops at the first missing number: with count 3 it looks at .004, .005 and so on, so an
    // older part after a gap is not found.
    for (std::uint64_t number = count + 1; fs::symlink_status(part_path(archive, number), ec).type() !=
                                           fs::file_type::not_found;
         ++number) {
        older.push_back(part_path(archive, number));
    }
    return older;
}

Result<void> remove_all(std::span<const fs::path> paths) {
    for (const auto& path : paths) {
        // A part already gone counts as removed; the first other failure stops the loop, leaving
        // later paths in place.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return io_failure("Cannot delete", path, errno);
    }
    return {};
}

}  // namespace

Result<std::vector<fs::path>> split_into_parts(const fs::path& whole, const fs::path& archive, std::uint64_t part_size,
                                               std::span<const fs::path> may_replace) {
    UniqueFd source(::open(whole.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return io_failure("Cannot read", whole, errno);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return io_failure("Cannot read", whole, errno);
    const std::uint64_t length = std::uint64_t(info.st_size);
    // An empty archive (length 0) always takes this path. Count 0 makes every older part from .001
    // on one to remove, and they are checked together with the archive's own name before the
    // rename.
    if (part_size == 0 || part_size >= length) {
        const std::vector<fs::path> older = older_parts_after(archive, 0);
        std::vector<fs::path> names = older;
        names.push_back(archive);
        if (auto free = names_free_for(names, may_replace); !free) return std::unexpected(std::move(free.error()));
        if (temporaries::rename_into_place(whole, archive) != 0) return io_failure("Cannot write", archive, errno);
        if (auto removed = remove_all(older); !removed) return std::unexpected(std::move(removed.error()));
        return std::vector<fs::path>{archive};
    }

    // The buffer never exceeds the part size: parts of 4 KiB use a 4 KiB buffer, parts of 20 MiB a
    // 1 MiB one.
    std::vector<std::uint8_t> buffer(std::size_t(std::min<std::uint64_t>(part_size, kCopyBufferSize)));
    WrittenFiles written;
    std::vector<std::pair<fs::path, fs::path>> parts;  // temporary name, final name
    // With 2.5 MiB and 1 MiB parts, start runs 0, 1 MiB, 2 MiB; part 3 is min(1 MiB, 0.5 MiB) long
    // and the loop ends at 3 MiB.
    for (std::uint64_t number = 1, start = 0; start < length; ++number, start += part_size) {
        const fs::path final_path = part_path(archive, number);
        auto temp = create_temp_beside(final_path);
        if (!temp) return std::unexpected(std::move(temp.error()));
        auto& [fd, temp_path] = *temp;
        // Tracked at once, so a failure in the copy or the mode change removes this temporary file
        // too.
        written.add(temp_path);
        const std::uint64_t part_length = std::min(part_size, length - start);
        if (auto copied = copy_part(source.get(), whole, part_length, fd.get(), temp_path, buffer); !copied)
            return std::unexpected(std::move(copied.error()));
        // A part holds the archive's data: it gets the archive's permissions.
        if (::fchmod(fd.get(), info.st_mode & 07777) != 0) return io_failure("Cannot write", temp_path, errno);
        // Closing is checked because close can report an error of its own after the data was
        // written.
        if (fd.close() != 0) return io_failure("Cannot write", temp_path, errno);
        parts.emplace_back(temp_path, final_path);
    }

    // Names are checked only after every part is written, so a refusal leaves every existing file
    // as it was while `written` removes the temporary parts.
    const std::vector<fs::path> older = older_parts_after(archive, parts.size());
    std::vector<fs::path> names = older;
    for (const auto& part : parts) names.push_back(part.second);
    if (auto free = names_free_for(names, may_replace); !free) return std::unexpected(std::move(free.error()));
    for (const auto& [temp_path, final_path] : parts) {
        if (temporaries::rename_into_place(temp_path, final_path) != 0) return io_failure("Cannot write", final_path, errno);
        written.rename_tracked(temp_path, final_path);
    }
    // From here the new parts stay even if removing an older part fails; that failure is still
    // returned.
    written.keep();
    // No part of the older set stands beside the new one: joined, they would make a broken archive.
    if (auto removed = remove_all(older); !removed) return std::unexpected(std::move(removed.error()));

    std::vector<fs::path> paths;
    for (const auto& part : parts) paths.push_back(part.second);
    return paths;
}

Result<CompressResult> compress_in_parts(const CompressWhole& compress, const fs::path& archive,
                                         std::uint64_t part_size, std::span<const fs::path> may_replace) {
    // The work folder sits beside the archive, or in the current directory when the archive has no
    // parent; its name is read back from `pattern` once create_folder succeeds.
    std::string pattern = (archive.parent_path() / ".korvan-split-XXXXXX").native();
    if (archive.parent_path().empty()) pattern = ".korvan-split-XXXXXX";
    if (temporaries::create_folder(pattern) == nullptr) return io_failure("Cannot create", pattern, errno);
    const fs::path work(pattern);
    // Declared after `work`, so it is destroyed first while its reference still holds; the folder
    // goes on every return, including a failed compression.
    struct RemovedAtEnd {
        const fs::path& folder;
        ~RemovedAtEnd() { temporaries::remove(folder); }
    } removed_at_end{work};
    const fs::path whole = work / "whole.zip";
    auto result = compress(whole);
    if (!result) return result;
    auto parts = split_into_parts(whole, archive, part_size, may_replace);
    if (!parts) return std::unexpected(std::move(parts.error()));
    // The compressor's result is kept, with its output list replaced by the part paths.
    result->output_files = std::move(*parts);
    return result;
}

}  // namespace korvan
