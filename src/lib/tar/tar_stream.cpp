/*
 * Opens an archive of the tar family as a stream of its plain tar bytes. A regular gzip file at or
 * above `kParallelGzipAbove` bytes is handed to the parallel gzip reader by its path, and the
 * descriptor opened here is closed first. Any other file is wrapped in `FileStream` and passed to
 * the codec stream that matches `format`, or returned as it is for plain tar. `FileStream` owns
 * its descriptor and closes it when dropped.
 */
#include "lib/tar/tar_stream.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "lib/codecs/bzip2_stream.hpp"
#include "lib/codecs/gzip_stream.hpp"
#include "lib/codecs/xz_stream.hpp"
#include "lib/codecs/zstd_stream.hpp"
#include "lib/common/regular_file.hpp"
#include "lib/tar/parallel_gzip.hpp"

namespace korvan::tar {
namespace {

// A file read through an 8 KiB buffer; reads as large as the buffer bypass it.
class FileStream final : public ByteStream {
public:
    FileStream(int fd, std::uint64_t size) : fd_(fd), size_(size), buffer_(kBufferSize) {}
    ~FileStream() override { ::close(fd_); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Only a drained buffer is refilled, and a request of 8 KiB or more then reads straight from
    // the descriptor. End of file gives a refill of 0, so `len_` becomes 0 and 0 is returned. For
    // example, a 100-byte read after a refill of 8192 copies 100 bytes and leaves `pos_` at 100.
    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        if (pos_ == len_) {
            if (out.size() >= kBufferSize) return read_fd(out);
            auto n = read_fd(buffer_);
            if (!n) return n;
            pos_ = 0;
            len_ = *n;
        }
        const std::size_t n = std::min(out.size(), len_ - pos_);
        std::memcpy(out.data(), buffer_.data() + pos_, n);
        pos_ += n;
        return n;
    }

    // Seeks, but never past the end of the file: a cut-short archive must
    // still look cut short to the reader.
    Result<std::uint64_t> skip(std::uint64_t n) override {
        // Buffered bytes go first, and the descriptor's position already lies past them. Example:
        // size 10000, position 8192, n 5000 and 1000 buffered gives seek min(4000, 1808) = 1808,
        // so 2808 is returned.
        const std::uint64_t buffered = std::min<std::uint64_t>(n, len_ - pos_);
        pos_ += buffered;
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0) return buffered;  // not seekable (a pipe): the rest is read
        const std::uint64_t seek = std::min(n - buffered, size_ - std::min<std::uint64_t>(size_, at));
        if (seek > 0 && ::lseek(fd_, static_cast<off_t>(seek), SEEK_CUR) < 0) return fail_errno(errno);
        return buffered + seek;
    }

private:
    static constexpr std::size_t kBufferSize = 8 * 1024;

    Result<std::size_t> read_fd(std::span<std::uint8_t> out) {
        for (;;) {
            const ssize_t n = ::read(fd_, out.data(), out.size());
            // A result of 0 is end of file. A call cut short by a signal is retried.
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return fail_errno(errno);
        }
    }

    int fd_;
    std::uint64_t size_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

}  // namespace

Result<ByteStreamPtr> open_tar_reader(const std::filesystem::path& path, ArchiveFormat format) {
    if (!is_tar_family(format)) return fail("TAR 형식이 아닙니다");
    auto opened = open_regular_file(path);
    if (!opened) return fail(std::move(opened.error()));
    const int fd = *opened;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail_errno(err);
    }
    // Only a regular file is checked against the size threshold. A pipe or other non-regular file
    // stays on the streaming path.
    if (format == ArchiveFormat::TarGz && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) >= kParallelGzipAbove) {
        ::close(fd);
        return open_parallel_gzip_file(path);
    }
    ByteStreamPtr file = std::make_unique<FileStream>(fd, static_cast<std::uint64_t>(st.st_size));
    switch (format) {
        case ArchiveFormat::TarGz: return open_gzip_stream(std::move(file));
        case ArchiveFormat::TarBz2: return open_bzip2_stream(std::move(file));
        case ArchiveFormat::TarXz: return open_xz_stream(std::move(file));
        case ArchiveFormat::TarZst: return open_zstd_stream(std::move(file));
        default: return file;
    }
}

}  // namespace korvan::tar
