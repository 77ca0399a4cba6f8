// Releasing the pages of a read-only file map once they have been used, so
// that reading a large file through a map keeps the resident set small. The
// file's contents stay in the page cache; a later read simply faults them in.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvan {

// Only for spans inside a shared file map: on anonymous memory this would zero it.
inline void release_file_pages(std::span<const std::uint8_t> bytes) {
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (begin + page - 1) / page * page;  // whole pages only
    const std::uintptr_t last = (begin + bytes.size()) / page * page;
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// Calls fn(piece) for consecutive pieces of `bytes`, releasing each piece's
// pages afterwards when `release` is set. Stops at the first failure.
template <class Fn>
auto for_each_piece(std::span<const std::uint8_t> bytes, std::size_t piece, bool release, Fn&& fn)
    -> decltype(fn(bytes)) {
    while (!bytes.empty()) {
        const auto part = bytes.first(bytes.size() < piece ? bytes.size() : piece);
        if (auto r = fn(part); !r) return r;
        if (release) release_file_pages(part);
        bytes = bytes.subspan(part.size());
    }
    return {};
}

}  // namespace korvan
