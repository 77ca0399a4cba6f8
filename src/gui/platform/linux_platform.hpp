// The Linux implementation of Platform: child processes through posix_spawnp
// with an argv array (never a shell).
#pragma once

#include "gui/platform/platform.hpp"

namespace korvan::platform {

class LinuxPlatform : public Platform {
public:
    Result<ProcessOutput> run_and_wait(const std::vector<std::string>& argv,
                                       std::chrono::milliseconds timeout) override;
    Result<void> spawn_detached(const std::vector<std::string>& argv) override;
    bool has_program(const std::string& name) override;
    Result<fs::path> work_base() override;
};

}  // namespace korvan::platform
