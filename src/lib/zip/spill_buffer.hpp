// Bounded memory for compressed images waiting for the write phase.
//
// A SpillBuffer collects one image in memory. An image that grows past
// kOwnFileThreshold moves to a file of its own; a finished small image moves
// into one shared store file when the images held in memory exceed the
// area's budget. The files live in a private folder beside the output,
// removed with the SpillArea.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/common/mapped_file.hpp"
#include "lib/common/byte_sink.hpp"

namespace korvan::zip {

inline constexpr std::uint64_t kOwnFileThreshold = std::uint64_t(8) << 20;

// Shared by every task of one compression. Thread-safe.
class SpillArea {
public:
    SpillArea(std::filesystem::path parent, std::uint64_t budget);
    ~SpillArea();
    SpillArea(const SpillArea&) = delete;
    SpillArea& operator=(const SpillArea&) = delete;

    void take(std::uint64_t n) { used_ += n; }
    void give_back(std::uint64_t n) { used_ -= n; }
    bool over_budget() const { return used_.load() > budget_; }

    // A new file of its own in the spill folder, open for writing.
    Result<int> create_file(std::filesystem::path& path);
    // Appends a finished image to the shared store; returns its offset there.
    Result<std::uint64_t> store(std::span<const std::uint8_t> bytes);
    // Bytes of the store, through a map made anew when the store has grown past
    // it: valid until the next call (the writer holds one view at a time).
    Result<std::span<const std::uint8_t>> stored(std::uint64_t offset, std::uint64_t size);

private:
    Result<void> ensure_folder();

    std::filesystem::path parent_;
    std::uint64_t budget_;
    std::atomic<std::uint64_t> used_{0};
    std::mutex lock_;  // guards the members below
    std::filesystem::path folder_;
    int store_fd_ = -1;
    std::uint64_t store_end_ = 0;
    std::optional<ReadMap> store_map_;
    std::uint64_t file_counter_ = 0;
};

// The bytes of a finished image; keeps its map alive.
struct SpillView {
    std::span<const std::uint8_t> bytes;
    bool file_backed = false;  // its pages may be dropped once copied
    ReadMap map;
};

class SpillBuffer final : public ByteSink {
public:
    explicit SpillBuffer(SpillArea& area) : area_(&area) {}
    ~SpillBuffer() override;
    SpillBuffer(SpillBuffer&&) = delete;

    Result<void> write(std::span<const std::uint8_t> data) override;
    Result<void> patch(std::uint64_t offset, std::span<const std::uint8_t> data) override;
    std::uint64_t position() const override { return size_; }

    // The image is complete: close its file, or move it to the store when memory is short.
    Result<void> seal();
    // A view of a stored image lasts until the next view of another stored image.
    Result<SpillView> view();

private:
    Result<void> move_to_own_file();
    void release_memory();

    SpillArea* area_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> memory_;
    std::optional<std::uint64_t> store_offset_;
    std::filesystem::path file_path_;
    int fd_ = -1;
    std::unique_ptr<FileSink> file_;
};

}  // namespace korvan::zip
