#include "faults/fault_hooks.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace korvan::test {
namespace {

enum class Trigger { Read, Use, WriteBelow, DiskFull, Times };

// A map of the hooked file: [start, start + length).
struct MappedRange {
    std::uintptr_t start = 0;
    std::size_t length = 0;
};

struct Hook {
    Trigger trigger = Trigger::Read;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t after = 0;
    std::uint64_t seen = 0;  // bytes read (or used) of the file so far
    std::vector<MappedRange> maps;  // for Use: the maps made of the file
    std::string folder;      // for WriteBelow and DiskFull, with a trailing "/"
    std::uint64_t capacity = 0;  // for DiskFull: what may still be written
    int error = 0;               // for Times
    std::function<void()> action;
    bool fired = false;
};

std::atomic<bool> armed{false};
std::mutex lock;
Hook hook;

bool is_file(int fd, dev_t device, ino_t inode) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode;
}

bool below_folder(int fd, const std::string& folder) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 && std::string_view(target, static_cast<std::size_t>(n)).starts_with(folder);
}

// Adds `bytes` to what was used of the hooked file; the action when this use
// starts at or past the moment. Called under the lock.
std::function<void()> count_use(std::uint64_t bytes) {
    const bool now = hook.seen >= hook.after;
    hook.seen += bytes;
    if (!now) return {};
    hook.fired = true;
    return hook.action;
}

// The action to run now, if the hook is due; it runs outside the lock.
std::function<void()> due(Trigger trigger, int fd, std::uint64_t reading) {
    if (!armed.load(std::memory_order_acquire)) return {};
    std::lock_guard guard(lock);
    if (hook.fired || hook.trigger != trigger) return {};
    if (trigger == Trigger::Read || trigger == Trigger::Use) {
        if (!is_file(fd, hook.device, hook.inode)) return {};
        return count_use(reading);
    }
    if (!below_folder(fd, hook.folder)) return {};
    hook.fired = true;
    return hook.action;
}

// A map of the hooked file was made: its range is noted for on_use.
void note_map(int fd, void* start, std::size_t length) {
    if (!armed.load(std::memory_order_acquire)) return;
    std::lock_guard guard(lock);
    if (hook.trigger != Trigger::Use || !is_file(fd, hook.device, hook.inode)) return;
    hook.maps.push_back({reinterpret_cast<std::uintptr_t>(start), length});
}

// The action to run now for pages [start, start + length) given back, if due.
std::function<void()> due_release(void* start, std::size_t length) {
    if (!armed.load(std::memory_order_acquire)) return {};
    std::lock_guard guard(lock);
    if (hook.fired || hook.trigger != Trigger::Use) return {};
    const auto at = reinterpret_cast<std::uintptr_t>(start);
    const bool of_file = std::any_of(hook.maps.begin(), hook.maps.end(), [&](const MappedRange& map) {
        return at >= map.start && at - map.start < map.length;
    });
    if (!of_file) return {};
    return count_use(length);
}

void run_due(Trigger trigger, int fd, std::uint64_t reading) {
    if (auto action = due(trigger, fd, reading)) action();
}

// The error a setting of times fails with, or 0.
int times_error() {
    if (!armed.load(std::memory_order_acquire)) return 0;
    std::lock_guard guard(lock);
    if (hook.trigger != Trigger::Times) return 0;
    hook.fired = true;
    return hook.error;
}

// How many of `count` bytes a write to `fd` may write: all of them unless a
// full disk is armed below the file's folder.
std::size_t room_for(int fd, std::size_t count) {
    if (!armed.load(std::memory_order_acquire)) return count;
    std::lock_guard guard(lock);
    if (hook.trigger != Trigger::DiskFull || !below_folder(fd, hook.folder)) return count;
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(count, hook.capacity));
    hook.capacity -= room;
    if (room < count) hook.fired = true;
    return room;
}

void arm(Hook next) {
    std::lock_guard guard(lock);
    hook = std::move(next);
    armed.store(true, std::memory_order_release);
}

}  // namespace

FaultHook FaultHook::on_read(const std::filesystem::path& file, std::uint64_t after, std::function<void()> action) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) std::abort();
    arm({.trigger = Trigger::Read, .device = st.st_dev, .inode = st.st_ino, .after = after, .action = std::move(action)});
    return FaultHook();
}

FaultHook FaultHook::on_use(const std::filesystem::path& file, std::uint64_t after, std::function<void()> action) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) std::abort();
    arm({.trigger = Trigger::Use, .device = st.st_dev, .inode = st.st_ino, .after = after, .action = std::move(action)});
    return FaultHook();
}

FaultHook FaultHook::on_write_below(const std::filesystem::path& folder, std::function<void()> action) {
    arm({.trigger = Trigger::WriteBelow, .folder = std::filesystem::canonical(folder).native() + "/",
         .action = std::move(action)});
    return FaultHook();
}

FaultHook FaultHook::disk_full_below(const std::filesystem::path& folder, std::uint64_t capacity) {
    arm({.trigger = Trigger::DiskFull, .folder = std::filesystem::canonical(folder).native() + "/",
         .capacity = capacity});
    return FaultHook();
}

FaultHook FaultHook::times_refused(int error) {
    arm({.trigger = Trigger::Times, .error = error});
    return FaultHook();
}

FaultHook::~FaultHook() {
    if (!armed_) return;
    armed.store(false, std::memory_order_release);
    std::lock_guard guard(lock);
    hook = {};
}

bool FaultHook::fired() const {
    std::lock_guard guard(lock);
    return hook.fired;
}

}  // namespace korvan::test

// The replacements. Each does its system call directly, so no other
// definition (the C library's, a sanitizer's) is needed behind it.
using korvan::test::Trigger;
using korvan::test::due_release;
using korvan::test::note_map;
using korvan::test::room_for;
using korvan::test::run_due;
using korvan::test::times_error;

namespace {

// A write the full disk refuses wholly fails as a full file system's does.
bool refused(std::size_t room, std::size_t count) {
    if (room > 0 || count == 0) return false;
    errno = ENOSPC;
    return true;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    run_due(Trigger::Read, fd, count);
    run_due(Trigger::Use, fd, count);
    return syscall(SYS_read, fd, buffer, count);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    run_due(Trigger::Read, fd, count);
    run_due(Trigger::Use, fd, count);
    return syscall(SYS_pread64, fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) { return pread(fd, buffer, count, offset); }

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    run_due(Trigger::WriteBelow, fd, 0);
    const std::size_t room = room_for(fd, count);
    if (refused(room, count)) return -1;
    return syscall(SYS_write, fd, buffer, room);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    run_due(Trigger::WriteBelow, fd, 0);
    const std::size_t room = room_for(fd, count);
    if (refused(room, count)) return -1;
    return syscall(SYS_pwrite64, fd, buffer, room, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
    return pwrite(fd, buffer, count, offset);
}

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    const long mapped = syscall(SYS_mmap, address, length, protection, flags, fd, offset);
    if (mapped != -1 && fd >= 0) {
        run_due(Trigger::Read, fd, length);
        note_map(fd, reinterpret_cast<void*>(mapped), length);
    }
    return mapped == -1 ? MAP_FAILED : reinterpret_cast<void*>(mapped);
}

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return mmap(address, length, protection, flags, fd, offset);
}

extern "C" int madvise(void* address, size_t length, int advice) noexcept {
    if (advice == MADV_DONTNEED) {
        if (auto action = due_release(address, length)) action();
    }
    return static_cast<int>(syscall(SYS_madvise, address, length, advice));
}

namespace {

// The system call of both; a null `path` sets the times of `dirfd` itself.
int set_times(int dirfd, const char* path, const struct timespec times[2], int flags) {
    if (const int err = times_error(); err != 0) {
        errno = err;
        return -1;
    }
    return static_cast<int>(syscall(SYS_utimensat, dirfd, path, times, flags));
}

}  // namespace

extern "C" int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) noexcept {
    return set_times(dirfd, path, times, flags);
}

extern "C" int futimens(int fd, const struct timespec times[2]) noexcept { return set_times(fd, nullptr, times, 0); }
