// Shell scripts put first on PATH for one test, standing in for the desktop's
// programs; PATH is restored and the scripts removed when the value goes.
#pragma once

#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace korvan::test {

class StandInPrograms {
public:
    StandInPrograms();
    ~StandInPrograms();
    StandInPrograms(const StandInPrograms&) = delete;
    StandInPrograms& operator=(const StandInPrograms&) = delete;

    // An executable /bin/sh script called `name` running `body`.
    void add(const std::string& name, std::string_view body);
    const fs::path& folder() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string old_path_;
};

}  // namespace korvan::test
