#include "lib/engine.hpp"

namespace korvan {

Result<std::vector<std::uint8_t>> extract_entry_to_memory(const fs::path&, std::size_t, std::uint64_t) {
    return fail("ZIP 읽기는 아직 없습니다");
}

}  // namespace korvan
