// A recording Platform for tests: every call is logged, and child processes
// answer from a script (first matching program name wins, else exit 0).
#pragma once

#include <deque>
#include <map>
#include <set>

#include "gui/platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace korvan::test {

namespace fs = std::filesystem;

class FakePlatform : public platform::Platform {
    TempDir own_base_;  // the default work base, removed with the fake

public:
    struct Call {
        std::vector<std::string> argv;
        bool waited = false;
    };

    std::vector<Call> calls;
    // Queued answers per program name (argv[0]), taken in order.
    std::map<std::string, std::deque<platform::ProcessOutput>> answers;
    std::set<std::string> programs;  // what has_program reports
    fs::path base = own_base_.path();

    Result<platform::ProcessOutput> run_and_wait(const std::vector<std::string>& argv,
                                                 std::chrono::milliseconds timeout) override;
    Result<void> spawn_detached(const std::vector<std::string>& argv) override;
    bool has_program(const std::string& name) override { return programs.count(name) != 0; }
    Result<fs::path> work_base() override { return base; }
};

}  // namespace korvan::test
