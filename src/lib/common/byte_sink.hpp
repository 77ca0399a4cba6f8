// Where the ZIP writer puts its bytes: a file, or a buffer in memory that
// spills to disk (spill_buffer.hpp). Writes append; a patch overwrites bytes
// already written (the local header, once the sizes are known).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lib/common/error.hpp"

namespace korvan {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual Result<void> write(std::span<const std::uint8_t> data) = 0;
    virtual Result<void> patch(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
    virtual std::uint64_t position() const = 0;
};

// Appends to an open file descriptor (not owned) through a buffer, from the
// file's start. Call flush() before the descriptor is closed. The file is
// synced in steps as it grows, so the fsync before the rename waits only for
// the tail.
class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd);
    Result<void> write(std::span<const std::uint8_t> data) override;
    Result<void> patch(std::uint64_t offset, std::span<const std::uint8_t> data) override;
    std::uint64_t position() const override { return flushed_ + buffer_.size(); }
    Result<void> flush();

private:
    Result<void> sync_step();

    int fd_;
    std::uint64_t flushed_ = 0;
    std::uint64_t synced_ = 0;  // bytes before this are on the disk
    std::vector<std::uint8_t> buffer_;
};

// Writes all of `data` at `offset`, retrying short writes; the system's error on failure.
Result<void> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> data);

}  // namespace korvan
