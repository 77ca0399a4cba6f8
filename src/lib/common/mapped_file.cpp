/*
 * Wraps mmap in owning types: ReadMap maps a whole file read-only at the size it has when mapped,
 * and WriteMap maps a caller-given length read-write. Both unmap in their destructors and pass
 * their map on move, leaving the source empty. An empty map has null data and size zero, and
 * nothing to unmap.
 */
#include "lib/common/mapped_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "lib/common/regular_file.hpp"

namespace korvan {

ReadMap::ReadMap(ReadMap&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ReadMap& ReadMap::operator=(ReadMap&& other) noexcept {
    if (this != &other) {
        // Unmaps the current map before taking over the other's; both members are plain values, so
        // assigning them afterwards is fine.
        this->~ReadMap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ReadMap::~ReadMap() {
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

Result<ReadMap> ReadMap::open(const std::filesystem::path& path, int advice) {
    auto fd = open_regular_file(path);
    if (!fd) return fail(std::move(fd.error()));
    // The map stays valid after the descriptor is closed, so it is closed whether or not mapping
    // worked.
    auto map = ReadMap::map(*fd, advice);
    ::close(*fd);
    return map;
}

Result<ReadMap> ReadMap::map(int fd, int advice) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail_errno(errno);
    ReadMap map;
    // mmap refuses a zero length, so an empty file gives the empty map.
    if (st.st_size > 0) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) return fail_errno(errno);
        map.data_ = static_cast<const std::uint8_t*>(p);
        // The size is the one fstat saw; later growth of the file is not mapped.
        map.size_ = static_cast<std::size_t>(st.st_size);
        if (advice != MADV_NORMAL) (void)::madvise(p, map.size_, advice);
    }
    return map;
}

WriteMap::WriteMap(WriteMap&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

WriteMap& WriteMap::operator=(WriteMap&& other) noexcept {
    if (this != &other) {
        this->~WriteMap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

WriteMap::~WriteMap() {
    if (data_ != nullptr) ::munmap(data_, size_);
}

Result<WriteMap> WriteMap::map(int fd, std::size_t size) {
    WriteMap map;
    // Same empty-map rule as for reading.
    if (size == 0) return map;
    // Maps from offset 0 and shares, so stores go to the file itself.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return fail_errno(errno);
    map.data_ = static_cast<std::uint8_t*>(p);
    map.size_ = size;
    return map;
}

}  // namespace korvan
