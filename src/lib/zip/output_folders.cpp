#include "lib/zip/output_folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "lib/safe_path.hpp"

namespace korvan::zip {
namespace {

Result<std::string> real_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail_errno(errno);
    return std::string(resolved.get());
}

bool inside(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

}  // namespace

Result<void> OutputFolders::make_dest() {
    if (!dest_real_.empty()) return {};
    if (auto made = create_folders(dest_); !made) return made;
    auto real = real_path(dest_);
    if (!real) return fail(std::move(real.error()));
    dest_real_ = *real;
    return {};
}

Result<void> OutputFolders::make_one(const std::string& relative, std::string_view entry_name) {
    const std::string path = dest_ + "/" + relative;
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return fail_errno(errno);
    auto real = real_path(path);
    if (!real) return fail(std::move(real.error()));
    if (!inside(*real, dest_real_)) return fail("경로 탈출 시도 감지: " + std::string(entry_name));
    struct stat st {};
    if (::stat(real->c_str(), &st) != 0) return fail_errno(errno);
    if (!S_ISDIR(st.st_mode)) return fail_errno(ENOTDIR);
    made_.insert(relative);
    return {};
}

Result<void> OutputFolders::make(std::string_view relative, std::string_view entry_name) {
    if (auto dest = make_dest(); !dest) return dest;
    if (relative.empty() || made_.contains(std::string(relative))) return {};
    // Parents first, each checked once.
    std::size_t end = 0;
    while (end != std::string_view::npos) {
        end = relative.find('/', end + 1);
        const std::string prefix(relative.substr(0, end));
        if (made_.contains(prefix)) continue;
        if (auto one = make_one(prefix, entry_name); !one) return one;
    }
    return {};
}

}  // namespace korvan::zip
