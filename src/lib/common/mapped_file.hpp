// Memory maps of files (RAII). An empty file gives an empty map without mmap.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "lib/common/error.hpp"

namespace korvan {

// A shared, read-only map of a whole file.
class ReadMap {
public:
    ReadMap() = default;
    ReadMap(ReadMap&& other) noexcept;
    ReadMap& operator=(ReadMap&& other) noexcept;
    ReadMap(const ReadMap&) = delete;
    ReadMap& operator=(const ReadMap&) = delete;
    ~ReadMap();

    // `advice` is passed to madvise (MADV_SEQUENTIAL, MADV_WILLNEED, ...); a refusal is ignored.
    // Only a regular file is mapped (see open_regular_file).
    static Result<ReadMap> open(const std::filesystem::path& path, int advice = MADV_NORMAL);
    // Maps the whole file open at `fd`, which stays the caller's.
    static Result<ReadMap> map(int fd, int advice = MADV_NORMAL);

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// A shared, writable map of a file region that the caller has sized.
class WriteMap {
public:
    WriteMap() = default;
    WriteMap(WriteMap&& other) noexcept;
    WriteMap& operator=(WriteMap&& other) noexcept;
    WriteMap(const WriteMap&) = delete;
    WriteMap& operator=(const WriteMap&) = delete;
    ~WriteMap();

    // Maps `size` bytes of the open descriptor `fd` (already allocated to that size).
    static Result<WriteMap> map(int fd, std::size_t size);

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> bytes() const { return {data_, size_}; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace korvan
