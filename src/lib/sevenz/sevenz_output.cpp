#include "lib/sevenz/sevenz_output.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace korvan::sevenz {

namespace fs = std::filesystem;

namespace {

Result<std::vector<std::string>> components(std::string_view name) {
    auto parts = contained_components(name);
    if (!parts) return fail("경로 탈출 시도 감지: " + std::string(name));
    return std::move(*parts);
}

// One folder on the way down: which it is, and its folders not yet visited.
struct Visit {
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> folders;
};

// Counts the regular files directly in the open folder `fd` and lists its folders.
std::optional<Visit> scan(int fd, std::size_t& count) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    Visit visit{st.st_dev, st.st_ino, {}};
    DIR* dir = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (dir == nullptr) return visit;  // unreadable: skipped
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = item->d_type;
        if (type == DT_UNKNOWN) {
            struct stat entry {};
            if (::fstatat(fd, item->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(entry.st_mode) ? DT_REG : S_ISDIR(entry.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_REG) ++count;
        if (type == DT_DIR) visit.folders.emplace_back(name);
    }
    ::closedir(dir);
    return visit;
}


}  // namespace

Result<void> make_folder(FolderWalk& walk, std::string_view name) {
    auto parts = components(name);
    if (!parts) return fail(std::move(parts.error()));
    auto entered = walk.enter(*parts, true);
    if (!entered) return fail(std::move(entered.error()));
    return {};
}

Result<OutputFile> create_file(FolderWalk& walk, std::string_view name) {
    auto parts = components(name);
    if (!parts) return fail(std::move(parts.error()));
    return walk.create_file(*parts, 0666);
}

Result<void> BufferedWriter::commit(std::size_t n) {
    used_ += n;
    if (used_ == buffer_.size()) return flush();
    return {};
}

Result<void> BufferedWriter::flush() {
    auto written = file_.write_all(std::span(buffer_).first(used_));
    used_ = 0;
    return written;
}

std::size_t count_regular_files(const fs::path& dir) {
    // One folder open at a time, back up through "..": a tree of any depth
    // is counted without a path longer than the system takes, or a
    // descriptor per level.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    std::size_t count = 0;
    UniqueFd at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at.valid()) return 0;
    std::vector<Visit> way;
    if (auto top = scan(at.get(), count)) way.push_back(std::move(*top));
    while (!way.empty()) {
        if (!way.back().folders.empty()) {
            const std::string name = std::move(way.back().folders.back());
            way.back().folders.pop_back();
            UniqueFd below(::openat(at.get(), name.c_str(), kFlags));
            if (!below.valid()) continue;  // unreadable or gone: skipped
            auto visit = scan(below.get(), count);
            if (!visit) continue;
            at = std::move(below);
            way.push_back(std::move(*visit));
            continue;
        }
        way.pop_back();
        if (way.empty()) break;
        UniqueFd above(::openat(at.get(), "..", kFlags));
        struct stat st {};
        // A folder moved away meanwhile ends the count rather than leading elsewhere.
        if (!above.valid() || ::fstat(above.get(), &st) != 0 || st.st_dev != way.back().device ||
            st.st_ino != way.back().inode) {
            break;
        }
        at = std::move(above);
    }
    return count;
}

}  // namespace korvan::sevenz
