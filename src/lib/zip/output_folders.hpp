// Folders of an extraction, made so that nothing is written outside the
// destination: each folder's real path (links resolved) must lie inside the
// destination's real path. Used on one thread, before the parallel phase.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "lib/error.hpp"

namespace korvan::zip {

class OutputFolders {
public:
    explicit OutputFolders(std::string dest) : dest_(std::move(dest)) {}

    // Makes `relative` ("a/b", "/"-separated, normalised, may be empty for the
    // destination itself) and its missing parents. A folder that resolves
    // outside the destination fails with "경로 탈출 시도 감지: {entry_name}".
    Result<void> make(std::string_view relative, std::string_view entry_name);

    const std::string& dest() const { return dest_; }

private:
    Result<void> make_dest();
    Result<void> make_one(const std::string& path, std::string_view entry_name);

    std::string dest_;
    std::string dest_real_;  // set once the destination exists
    std::unordered_set<std::string> made_;  // relative folders already made and checked
};

}  // namespace korvan::zip
