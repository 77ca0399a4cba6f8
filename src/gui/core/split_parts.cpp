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
    ~WrittenFiles() {
        for (const auto& path : paths_) temporaries::remove(path);
    }
    void add(fs::path path) { paths_.push_back(std::move(path)); }
    void rename_tracked(const fs::path& from, const fs::path& to) { std::replace(paths_.begin(), paths_.end(), from, to); }
    void keep() { paths_.clear(); }

private:
    std::vector<fs::path> paths_;
};

std::unexpected<Error> io_failure(std::string_view what, const fs::path& path, int errnum) {
    return fail(std::string(what) + " " + lossy_utf8(path.native()) + ": " + Error::from_errno(errnum).message());
}

std::string random_suffix() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device device;
    std::string suffix;
    for (unsigned bits = device(), i = 0; i < 8; ++i, bits >>= 4) suffix += kDigits[bits & 15];
    return suffix;
}

// A new, empty file beside `target` under a name no other file has, readable
// by its owner alone until it is given its final mode.
Result<std::pair<UniqueFd, fs::path>> create_temp_beside(const fs::path& target) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        fs::path temp = target;
        temp += ".tmp-" + random_suffix();
        UniqueFd fd(temporaries::create_file(temp, O_WRONLY | O_CLOEXEC, 0600));
        if (fd.get() >= 0) return std::pair{std::move(fd), std::move(temp)};
        if (errno != EEXIST) return io_failure("Cannot create", temp, errno);
    }
    return io_failure("Cannot create", target, EEXIST);
}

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
    while (length > 0) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(length, buffer.size()));
        const ssize_t n = ::read(source, buffer.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_failure("Cannot read", archive, errno);
        if (n == 0) return fail("Archive became shorter while being split: " + lossy_utf8(archive.native()));
        if (auto written = write_all(dest, buffer.data(), std::size_t(n), part); !written) return written;
        length -= std::uint64_t(n);
    }
    if (::fsync(dest) != 0) return io_failure("Cannot write", part, errno);
    return {};
}

}  // namespace

fs::path part_path(const fs::path& archive, std::uint64_t number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return fs::path(archive).replace_extension(digits);
}

Result<std::vector<fs::path>> split_into_parts(const fs::path& archive, std::uint64_t part_size) {
    UniqueFd source(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return io_failure("Cannot read", archive, errno);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return io_failure("Cannot read", archive, errno);
    const std::uint64_t length = std::uint64_t(info.st_size);
    if (part_size == 0 || part_size >= length) return std::vector<fs::path>{archive};

    std::vector<std::uint8_t> buffer(std::size_t(std::min<std::uint64_t>(part_size, kCopyBufferSize)));
    WrittenFiles written;
    std::vector<std::pair<fs::path, fs::path>> parts;  // temporary name, final name
    for (std::uint64_t number = 1, start = 0; start < length; ++number, start += part_size) {
        const fs::path final_path = part_path(archive, number);
        auto temp = create_temp_beside(final_path);
        if (!temp) return std::unexpected(std::move(temp.error()));
        auto& [fd, temp_path] = *temp;
        written.add(temp_path);
        const std::uint64_t part_length = std::min(part_size, length - start);
        if (auto copied = copy_part(source.get(), archive, part_length, fd.get(), temp_path, buffer); !copied)
            return std::unexpected(std::move(copied.error()));
        // A part holds the archive's data: it gets the archive's permissions.
        if (::fchmod(fd.get(), info.st_mode & 07777) != 0) return io_failure("Cannot write", temp_path, errno);
        if (fd.close() != 0) return io_failure("Cannot write", temp_path, errno);
        parts.emplace_back(temp_path, final_path);
    }

    // A part whose name is the archive's own (an archive named "x.001") takes
    // its place last, so the archive survives until every other part is in place.
    std::stable_partition(parts.begin(), parts.end(), [&](const auto& part) { return part.second != archive; });
    for (const auto& [temp_path, final_path] : parts) {
        if (temporaries::rename_into_place(temp_path, final_path) != 0) return io_failure("Cannot write", final_path, errno);
        written.rename_tracked(temp_path, final_path);
    }
    const bool archive_replaced = parts.back().second == archive;
    if (!archive_replaced && ::unlink(archive.c_str()) != 0) return io_failure("Cannot delete", archive, errno);
    written.keep();

    std::vector<fs::path> paths;
    for (std::uint64_t number = 1; number <= parts.size(); ++number) paths.push_back(part_path(archive, number));
    return paths;
}

}  // namespace korvan
