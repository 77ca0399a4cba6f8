#include "lib/common/free_names.hpp"

namespace korvan {

// A dot counts only inside the last component and not as its first character: "a.b/c" gives "a.b/c
// (2)", and ".profile" gives ".profile (2)".
std::string numbered_name(std::string_view path, unsigned n) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot <= name_at) dot = path.size();
    return std::string(path.substr(0, dot)) + " (" + std::to_string(n) + ")" + std::string(path.substr(dot));
}

std::string FreeNames::next(std::string_view path, const std::function<bool(std::string_view)>& taken) {
    // The counter for each path starts at 2 and persists across calls, so the next call resumes
    // after the last number handed out.
    unsigned& n = next_number_.try_emplace(std::string(path), 2).first->second;
    for (;;) {
        std::string name = numbered_name(path, n++);
        if (!taken(name)) return name;
    }
}

}  // namespace korvan
