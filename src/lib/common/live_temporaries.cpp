/*
 * Keeps one process-wide record, under one mutex, of the temporary files and folders that exist on
 * disk, so they can be deleted together when the process ends. Creation and rename change the disk
 * and the record under the same lock, so a path is recorded exactly while it exists.
 * `remove_live_temporaries` sets a flag after which creation and rename fail with ECANCELED;
 * `remove` keeps working after it.
 */
#include "lib/common/live_temporaries.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

namespace korvan::temporaries {
namespace {

namespace fs = std::filesystem;

struct Registry {
    std::mutex lock;
    std::vector<fs::path> paths;
    bool closed = false;  // the cleanup ran: nothing more is made
};

// Never destroyed: detached workers may still call in while the process ends.
Registry& registry() {
    static auto* instance = new Registry();
    return *instance;
}

// True when every component of `root` starts `path`, compared component by component: "/a/b/c" and
// "/a/b" itself are inside "/a/b", but "/a/bc" is not.
bool inside(const fs::path& path, const fs::path& root) {
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

// Errors are dropped; the path may be a file or a whole folder.
void remove_path(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

int create_file(const fs::path& path, int flags, mode_t mode) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (r.closed) {
        errno = ECANCELED;
        return -1;
    }
    // O_EXCL makes the open fail on an existing path, so nothing already on disk is ever recorded.
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) r.paths.push_back(path);
    return fd;
}

char* create_folder(std::string& pattern) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (r.closed) {
        errno = ECANCELED;
        return nullptr;
    }
    // mkdtemp rewrites the trailing X's of `pattern` in place, so the recorded path is the name
    // actually made.
    char* made = ::mkdtemp(pattern.data());
    if (made != nullptr) r.paths.emplace_back(pattern);
    return made;
}

int rename_into_place(const fs::path& from, const fs::path& to) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (r.closed) {
        errno = ECANCELED;
        return -1;
    }
    const int result = ::rename(from.c_str(), to.c_str());
    // On failure `from` stays recorded, and the cleanup still deletes it.
    if (result == 0) std::erase(r.paths, from);
    return result;
}

void remove(const fs::path& path) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    remove_path(path);
    // Forgets `path` itself and every recorded path below it.
    std::erase_if(r.paths, [&](const fs::path& p) { return inside(p, path); });
}

void remove_live_temporaries() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Set before deleting, under the lock: a creation waiting on the lock then sees it and fails.
    r.closed = true;
    for (const fs::path& path : r.paths) remove_path(path);
    // Emptied, so a second call finds nothing to delete.
    r.paths.clear();
}

}  // namespace korvan::temporaries
