// Test helpers: a temporary folder removed at the end of the test, file
// writing, and running the standard tools that make fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& child) const { return path_ / child; }

private:
    fs::path path_;
};

void write_file(const fs::path& path, std::string_view bytes);
std::string read_file(const fs::path& path);

struct CommandResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string output;  // stdout and stderr together
};

// Runs argv (no shell) in `cwd`, waiting for it.
CommandResult run(const std::vector<std::string>& argv, const fs::path& cwd = {});

// Whether an executable is on PATH.
bool have_tool(std::string_view name);

}  // namespace korvan::test
