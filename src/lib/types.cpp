#include "lib/types.hpp"

#include <algorithm>
#include <cstring>

namespace korvan {

std::string_view method_name(EntryMethod method) {
    switch (method) {
        case EntryMethod::NoMethod: return {};
        case EntryMethod::Stored: return "Stored";
        case EntryMethod::Deflated: return "Deflated";
        case EntryMethod::Bzip2: return "Bzip2";
        case EntryMethod::Zstd: return "Zstd";
        case EntryMethod::Unknown: return "Unknown";
        case EntryMethod::SevenZ: return "7z";
        case EntryMethod::Rar: return "RAR";
    }
    return {};
}

namespace {
// Blocks grow with the arena, from small (a listing of a few names, or one run
// of a listing built in parallel, wastes little) to a size whose allocation is rare.
constexpr std::size_t kFirstBlock = std::size_t(4) << 10;
constexpr std::size_t kLargestBlock = std::size_t(64) << 10;
}  // namespace

std::string_view NameArena::add(std::string_view name) {
    if (name.empty()) return {};
    if (name.size() > left_) {
        // A name longer than a block gets a block of its own; the current one stays in use.
        const std::size_t block_size = std::clamp(allocated_, kFirstBlock, kLargestBlock);
        const std::size_t size = std::max(name.size(), block_size);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        allocated_ += size;
        char* block = blocks_.back().get();
        if (size > block_size) {
            std::memcpy(block, name.data(), name.size());
            return {block, name.size()};
        }
        free_ = block;
        left_ = size;
    }
    std::memcpy(free_, name.data(), name.size());
    const std::string_view kept(free_, name.size());
    free_ += name.size();
    left_ -= name.size();
    return kept;
}

void NameArena::absorb(NameArena&& other) {
    for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
    allocated_ += other.allocated_;
    other = NameArena();
}

EntryInfo& ArchiveListing::add(EntryInfo entry, std::string_view name) {
    entry.name = names->add(name);
    return entries.emplace_back(entry);
}

}  // namespace korvan
