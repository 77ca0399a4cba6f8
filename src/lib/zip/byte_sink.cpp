#include "lib/zip/byte_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvan::zip {
namespace {

constexpr std::size_t kFileBuffer = 1 << 20;
// Measured on ext4: one pwrite of 8 MiB costs several times eight of 1 MiB.
constexpr std::size_t kWritePiece = 1 << 20;
// Writeback is started in steps of this size: large enough to be one request
// to the disk, small enough that little is left for the final fsync.
constexpr std::uint64_t kWritebackStep = 8 << 20;

}  // namespace

Result<void> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = ::pwrite(fd, data.data(), std::min(data.size(), kWritePiece), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        offset += static_cast<std::uint64_t>(n);
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

FileSink::FileSink(int fd) : fd_(fd) { buffer_.reserve(kFileBuffer); }

Result<void> FileSink::write(std::span<const std::uint8_t> data) {
    if (buffer_.size() + data.size() <= kFileBuffer) {
        buffer_.insert(buffer_.end(), data.begin(), data.end());
        return {};
    }
    if (auto r = flush(); !r) return r;
    if (data.size() < kFileBuffer) {
        buffer_.assign(data.begin(), data.end());
        return {};
    }
    if (auto r = write_all_at(fd_, flushed_, data); !r) return r;
    flushed_ += data.size();
    start_writeback();
    return {};
}

Result<void> FileSink::patch(std::uint64_t offset, std::span<const std::uint8_t> data) {
    if (auto r = flush(); !r) return r;
    return write_all_at(fd_, offset, data);
}

Result<void> FileSink::flush() {
    if (buffer_.empty()) return {};
    if (auto r = write_all_at(fd_, flushed_, buffer_); !r) return r;
    flushed_ += buffer_.size();
    buffer_.clear();
    start_writeback();
    return {};
}

// Only a hint: a failure of the writeback shows in the fsync that follows.
void FileSink::start_writeback() {
    if (flushed_ - writeback_from_ < kWritebackStep) return;
    (void)::sync_file_range(fd_, static_cast<off64_t>(writeback_from_), static_cast<off64_t>(flushed_ - writeback_from_),
                            SYNC_FILE_RANGE_WRITE);
    writeback_from_ = flushed_;
}

}  // namespace korvan::zip
