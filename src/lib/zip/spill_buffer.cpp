/*
 * Holds compressed images until the write phase while keeping memory within a budget that all
 * SpillBuffers of one SpillArea share. A buffer grows in memory, counted into the area's usage,
 * until a write would pass kOwnFileThreshold; then it copies itself into a file of its own and
 * continues there. At seal a file image is closed, while an in-memory one stays in memory under
 * budget and otherwise is appended to the area's one store file. view then yields bytes from the
 * store map, the own file's map or memory.
 */
#include "lib/zip/spill_buffer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/common/live_temporaries.hpp"

namespace korvan::zip {

SpillArea::SpillArea(std::filesystem::path parent, std::uint64_t budget)
    : parent_(std::move(parent)), budget_(budget) {}

SpillArea::~SpillArea() {
    // The store map is dropped and its descriptor closed before the folder holding the store is
    // removed.
    store_map_.reset();
    if (store_fd_ >= 0) ::close(store_fd_);
    if (!folder_.empty()) temporaries::remove(folder_);
}

Result<void> SpillArea::ensure_folder() {
    if (!folder_.empty()) return {};
    // With no parent, the folder goes in the current directory.
    const std::filesystem::path base = parent_.empty() ? std::filesystem::path(".") : parent_;
    std::string pattern = (base / ".korvan-spill-XXXXXX").native();
    if (temporaries::create_folder(pattern) == nullptr) return fail_errno(errno);
    folder_ = pattern;
    return {};
}

Result<int> SpillArea::create_file(std::filesystem::path& path) {
    std::lock_guard guard(lock_);
    if (auto r = ensure_folder(); !r) return fail(std::move(r.error()));
    // The counter is read and bumped under the lock, so each file gets a distinct name: image-0,
    // image-1 and so on.
    path = folder_ / ("image-" + std::to_string(file_counter_++));
    const int fd = temporaries::create_file(path, O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return fail_errno(errno);
    return fd;
}

Result<std::uint64_t> SpillArea::store(std::span<const std::uint8_t> bytes) {
    std::uint64_t offset = 0;
    {
        std::lock_guard guard(lock_);
        if (store_fd_ < 0) {
            if (auto r = ensure_folder(); !r) return fail(std::move(r.error()));
            const auto path = folder_ / "store";
            store_fd_ = temporaries::create_file(path, O_RDWR | O_CLOEXEC, 0600);
            if (store_fd_ < 0) return fail_errno(errno);
        }
        offset = store_end_;
        // Two stores of 10 and 20 bytes get offsets 0 and 10 and leave the end at 30, so
        // concurrent writes never share bytes.
        store_end_ += bytes.size();
    }
    // Regions are reserved under the lock and written outside it.
    if (auto r = write_all_at(store_fd_, offset, bytes); !r) return fail(std::move(r.error()));
    return offset;
}

Result<std::span<const std::uint8_t>> SpillArea::stored(std::uint64_t offset, std::uint64_t size) {
    std::lock_guard guard(lock_);
    // The store is mapped again only when the range lies past the current map, for instance offset
    // 90 and size 20 against a 100-byte map; remapping ends the spans given out before.
    if (!store_map_ || offset + size > store_map_->size()) {
        store_map_.reset();
        auto map = ReadMap::open(folder_ / "store", MADV_SEQUENTIAL);
        if (!map) return fail(std::move(map.error()));
        store_map_ = std::move(*map);
    }
    const ReadMap& map = *store_map_;
    // A range still past the end after remapping is not yet in the file.
    if (offset + size > map.size()) return fail("i/o error: spilled image is incomplete");
    return map.bytes().subspan(offset, size);
}

SpillBuffer::~SpillBuffer() {
    release_memory();
    if (fd_ >= 0) ::close(fd_);
    if (!file_path_.empty()) ::unlink(file_path_.c_str());  // its disk space is freed as soon as it is copied
}

void SpillBuffer::release_memory() {
    // Gives back only what take counted, then frees the capacity by swapping; afterwards size is
    // 0, so a second call gives back nothing.
    area_->give_back(memory_.size());
    std::vector<std::uint8_t>().swap(memory_);
}

Result<void> SpillBuffer::move_to_own_file() {
    auto fd = area_->create_file(file_path_);
    if (!fd) return fail(std::move(fd.error()));
    fd_ = *fd;
    file_ = std::make_unique<FileSink>(fd_);
    // What is held in memory is written first, so the file starts at byte 0 of the image.
    if (auto r = file_->write(memory_); !r) return r;
    release_memory();
    return {};
}

Result<void> SpillBuffer::write(std::span<const std::uint8_t> data) {
    // The new data counts: with 6 MiB held, a 3 MiB write would reach 9 MiB, past 8 MiB, so the
    // buffer moves to its file first.
    if (!file_ && memory_.size() + data.size() > kOwnFileThreshold) {
        if (auto r = move_to_own_file(); !r) return r;
    }
    size_ += data.size();
    if (file_) return file_->write(data);
    memory_.insert(memory_.end(), data.begin(), data.end());
    area_->take(data.size());
    return {};
}

Result<void> SpillBuffer::patch(std::uint64_t offset, std::span<const std::uint8_t> data) {
    if (file_) return file_->patch(offset, data);
    // In memory, only bytes already written can be patched.
    if (offset + data.size() > memory_.size()) return fail("i/o error: patch past the end of the image");
    std::memcpy(memory_.data() + offset, data.data(), data.size());
    return {};
}

Result<void> SpillBuffer::seal() {
    if (file_) {
        if (auto r = file_->flush(); !r) return r;
        file_.reset();
        ::close(std::exchange(fd_, -1));
        return {};
    }
    // The shared count is read at this moment, so which images go to the store depends on the
    // order in which buffers seal.
    if (!area_->over_budget()) {
        memory_.shrink_to_fit();  // held until the write phase: no spare capacity
        return {};
    }
    auto offset = area_->store(memory_);
    if (!offset) return fail(std::move(offset.error()));
    store_offset_ = *offset;
    release_memory();
    return {};
}

Result<SpillView> SpillBuffer::view() {
    SpillView v;
    if (store_offset_) {
        auto bytes = area_->stored(*store_offset_, size_);
        if (!bytes) return fail(std::move(bytes.error()));
        v.bytes = *bytes;
        v.file_backed = true;
    } else if (!file_path_.empty()) {
        // An own file is mapped anew on each view; the map moves into the view, keeping the bytes
        // valid as long as it.
        auto map = ReadMap::open(file_path_, MADV_SEQUENTIAL);
        if (!map) return fail(std::move(map.error()));
        v.map = std::move(*map);
        v.bytes = v.map.bytes();
        v.file_backed = true;
    } else {
        v.bytes = memory_;
    }
    return v;
}

}  // namespace korvan::zip
