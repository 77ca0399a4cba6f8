// A sandbox for fault tests: a small source tree, a folder for outputs and a
// bystander folder that no operation may touch, with archives of the tree in
// every format and the checks each fault test makes afterwards.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/types.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"

namespace korvan::test {

// Relative name ("/"-separated) to content.
using FileContents = std::map<std::string, std::string>;

struct Sandbox {
    Sandbox();

    TempDir dir;
    fs::path src = dir / "src";
    fs::path out = dir / "out";
    FileContents files;  // what src holds

    // Everything in the sandbox except the folders named.
    TreeSnapshot snapshot_except(const std::vector<std::string>& skip) const { return snapshot_tree(dir.path(), skip); }
};

// Kinds of archive an extraction fault test runs on.
enum class FixtureFormat { Zip, Tar, TarGz, SevenZ, Rar };
std::string_view fixture_name(FixtureFormat format);
inline constexpr FixtureFormat kFixtureFormats[] = {FixtureFormat::Zip, FixtureFormat::Tar, FixtureFormat::TarGz,
                                                   FixtureFormat::SevenZ, FixtureFormat::Rar};

// An archive of `files` (written below `work` first) at `archive`, made by the
// project's writer (ZIP), tar, 7zz or the tests' RAR generator.
void make_fixture_archive(FixtureFormat format, const FileContents& files, const fs::path& work,
                          const fs::path& archive);

// Regular files below `root` whose content differs from `expected`, or
// which `expected` does not name: a partial or stray file.
std::vector<std::string> wrong_files(const fs::path& root, const FileContents& expected);

// The path of the engine's command-line driver, korvan-bench.
std::string bench_program();

// Starts `argv` (a path to the program first), its standard output discarded
// and its standard error written to `errors`; -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& errors = "/dev/null");
// Exit status, or -1 when the process was killed.
int wait_for(pid_t pid);

// A real small file system (1 MiB tmpfs), mounted for the test (root only).
class SmallTmpfs {
public:
    explicit SmallTmpfs(const fs::path& at);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// Bytes that do not compress.
std::string random_bytes(std::size_t n, std::uint32_t seed);

}  // namespace korvan::test
