#include "lib/safe_path.hpp"

#include <system_error>

namespace korvan {

Result<void> check_contained(std::string_view name) {
    const auto refuse = [&] { return fail("경로 탈출 시도 감지: " + std::string(name)); };
    if (name.starts_with('/')) return refuse();
    std::size_t depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (depth == 0) return refuse();
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return {};
}

Result<void> create_folders(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(Error(ec.message()));
    return {};
}

}  // namespace korvan
