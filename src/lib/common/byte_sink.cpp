#include "lib/common/byte_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvan {
namespace {

constexpr std::size_t kFileBuffer = 1 << 20;
// Measured on ext4: one pwrite of 8 MiB costs several times eight of 1 MiB.
constexpr std::size_t kWritePiece = 1 << 20;
// The file is synced in steps of this size while it grows. A disk whose cache
// (or a virtual disk whose host) holds everything until a flush otherwise makes
// the fsync before the rename wait for all of it: 0.1 s for a 195 MiB archive
// here, against 3 ms with the steps.
constexpr std::uint64_t kSyncStep = 8 << 20;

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
    return sync_step();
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
    return sync_step();
}

// A failure is returned at once: the kernel reports a writeback error once
// per open file, so the final fsync would not see it again.
Result<void> FileSink::sync_step() {
    if (flushed_ - synced_ < kSyncStep) return {};
    while (::fdatasync(fd_) != 0) {
        if (errno != EINTR) return fail_errno(errno);
    }
    synced_ = flushed_;
    return {};
}

}  // namespace korvan
