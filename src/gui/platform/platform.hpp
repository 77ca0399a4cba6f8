// What the application needs from the operating system beyond files: child
// processes, the private work-folder base and font files. The window code
// calls these through one interface so tests can record and script them.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/common/error.hpp"

namespace korvan::platform {

namespace fs = std::filesystem;

struct ProcessOutput {
    int exit_status = -1;  // -1 when the child did not exit normally or was stopped at the time bound
    bool timed_out = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

class Platform {
public:
    virtual ~Platform() = default;

    // Runs argv[0] from PATH with the arguments (never through a shell) and
    // waits at most `timeout` for the child's own exit; past it the child is
    // killed and reaped. Programs the child starts and leaves running (an
    // opener's application) may keep its output open: they neither hold the
    // wait nor see that output closed under them.
    virtual Result<ProcessOutput> run_and_wait(const std::vector<std::string>& argv,
                                               std::chrono::milliseconds timeout) = 0;

    // Starts argv without waiting; the child is reaped when it ends.
    virtual Result<void> spawn_detached(const std::vector<std::string>& argv) = 0;

    // Whether a program of that name is on PATH.
    virtual bool has_program(const std::string& name) = 0;

    // The private per-user folder under the system temporary folder that holds
    // the work folders (created 0700; refused unless owned by this user).
    virtual Result<fs::path> work_base() = 0;
};

// The process-wide Linux implementation.
Platform& system_platform();

}  // namespace korvan::platform
