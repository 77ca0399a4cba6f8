// Folders of an extraction, made so that nothing is written outside the
// destination (see `FolderWalk`): made on one thread before the parallel
// phase, then entered again by each thread of the pool through a walk of
// its own.
#pragma once

#include <oneapi/tbb/task_arena.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/common/error.hpp"
#include "lib/common/pool.hpp"
#include "lib/common/safe_path.hpp"

namespace korvan::zip {

// The components of a normalised relative path ("a/b/c").
std::vector<std::string> components_of(std::string_view relative);

// A failure to enter an entry's folder: a link on the way leading outside
// the destination reads "경로 탈출 시도 감지: {entry_name}".
Error folder_failure(Error error, std::string_view entry_name);

class OutputFolders {
public:
    explicit OutputFolders(std::string dest) : dest_(std::move(dest)) {}

    // Makes `relative` ("a/b", "/"-separated, normalised, may be empty for the
    // destination itself) and its missing parents, the destination first. A
    // folder that resolves outside the destination fails with
    // "경로 탈출 시도 감지: {entry_name}". Gives the folder's descriptor, kept
    // while this lives, or -1 once 256 folders are kept (descriptors are a
    // bounded resource): the files of a kept folder are opened in it without
    // another walk.
    Result<int> make(std::string_view relative, std::string_view entry_name);

    // Whether `make` has made the folder `relative`.
    bool made(std::string_view relative) const { return made_.contains(std::string(relative)); }

    // The destination, once `make` has made it.
    const Destination* destination() const { return root_ ? &*root_ : nullptr; }

private:
    Result<void> make_dest();

    std::string dest_;
    std::optional<Destination> root_;  // set once the destination exists
    std::optional<FolderWalk> walk_;
    // Relative folders already made and checked, with their descriptors while
    // fewer than 256 are held.
    std::unordered_map<std::string, UniqueFd> made_;
    std::size_t kept_ = 0;
};

// A walk below one destination for each thread of the pool's arena, made on
// first use; each thread touches only its own.
class ThreadWalks {
public:
    explicit ThreadWalks(const Destination& dest) : dest_(dest), walks_(pool::concurrency()) {}

    // This thread's walk. Only for threads of the pool's arena.
    FolderWalk& get() {
        auto& walk = walks_.at(static_cast<std::size_t>(tbb::this_task_arena::current_thread_index()));
        if (!walk) walk.emplace(dest_);
        return *walk;
    }

private:
    const Destination& dest_;
    std::vector<std::optional<FolderWalk>> walks_;
};

}  // namespace korvan::zip
