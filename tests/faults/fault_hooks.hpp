// Faults injected at the system calls of this test binary. It defines its
// own read, pread, write, pwrite, mmap, madvise, futimens and utimensat (the engine and the libraries it
// calls bind to them instead of the C library's); they do the system call
// and, when a hook is armed, run the hook's action once at the chosen
// moment, or limit what the writes may write. One hook at a time; every test disarms it (FaultHook's destructor).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace korvan::test {

class FaultHook {
public:
    // Runs `action` before the first read of `file` that starts `after` bytes
    // or more into what was read of it so far; making a map of it counts as
    // a read of the map's length (with `after` 0 the action runs once mapped).
    static FaultHook on_read(const std::filesystem::path& file, std::uint64_t after, std::function<void()> action);
    // Runs `action` before the first use of `file` that starts `after` bytes
    // or more into what was used of it so far: a read, or pages of a map of
    // it given back (MADV_DONTNEED, as the engine does with what it has read
    // through a map). The moment thus follows the reader through a map too.
    static FaultHook on_use(const std::filesystem::path& file, std::uint64_t after, std::function<void()> action);
    // Runs `action` before the first write to a regular file below `folder`.
    static FaultHook on_write_below(const std::filesystem::path& folder, std::function<void()> action);
    // A disk below `folder` that holds `capacity` bytes of written data, as a
    // full file system behaves: the write that passes it is cut short to
    // what fits, and the writes after it fail with ENOSPC. Fires at the
    // first write cut or refused.
    static FaultHook disk_full_below(const std::filesystem::path& folder, std::uint64_t capacity);
    // Every setting of file times (futimens, utimensat) fails with `error`,
    // as on a file system that refuses them. Fires at the first.
    static FaultHook times_refused(int error);

    FaultHook(FaultHook&& other) noexcept : armed_(other.armed_) { other.armed_ = false; }
    FaultHook(const FaultHook&) = delete;
    FaultHook& operator=(const FaultHook&) = delete;
    ~FaultHook();

    // Whether the action ran.
    bool fired() const;

private:
    FaultHook() = default;
    bool armed_ = true;
};

}  // namespace korvan::test
