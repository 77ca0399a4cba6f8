/*
 * Builds the sandboxes, fixture archives and checks that the fault tests use. A Sandbox writes a
 * small source tree and a bystander file. make_fixture_archive first writes the files under a work
 * folder, then packs their top-level items from it with the engine, tar, 7zz or the RAR generator.
 * After a faulted run, wrong_files compares what was extracted against the expected contents.
 * spawn and wait_for run the bench driver as a child process.
 */
#include "faults/fault_fixture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "lib/engine.hpp"
#include "support/rar_gen.hpp"

extern char** environ;

namespace korvan::test {
namespace {

void write_tree(const fs::path& root, const FileContents& files) {
    for (const auto& [name, content] : files) {
        fs::create_directories((root / name).parent_path());
        write_file(root / name, content);
    }
}

// Relies on the map's sorted order, which keeps names under one top folder adjacent:
// "docs/deep/note.txt" and "docs/readme.txt" yield a single "docs".
std::vector<std::string> top_level_items(const FileContents& files) {
    std::vector<std::string> items;
    for (const auto& [name, content] : files) {
        const std::string top = name.substr(0, name.find('/'));
        if (items.empty() || items.back() != top) items.push_back(top);
    }
    return items;
}

// Runs in `cwd` so the tool stores paths relative to it; on failure the assertion prints the
// tool's output.
void expect_tool(const std::vector<std::string>& argv, const fs::path& cwd) {
    const auto result = run(argv, cwd);
    ASSERT_EQ(result.status, 0) << result.output;
}

}  // namespace

std::string bench_program() { return std::string(KORVAN_BINARY_DIR) + "/korvan-bench"; }

// posix_spawn does not search PATH, so argv[0] must be a path; `args` points into `argv`'s
// strings, which outlive the call.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& errors) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports -1 rather than an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SmallTmpfs::SmallTmpfs(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    // Only root may mount; otherwise the folder is left plain and mounted() tells the test to
    // skip.
    mounted_ = ::getuid() == 0 && ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=1m") == 0;
}

SmallTmpfs::~SmallTmpfs() {
    // A detached unmount succeeds even while files on it are still open.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

std::string random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(n, '\0');
    // The same seed always gives the same bytes; each byte keeps the low 8 bits of one 32-bit
    // draw.
    for (auto& b : bytes) b = static_cast<char>(generator());
    return bytes;
}

Sandbox::Sandbox() {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " of the readme\n";
    files = {
        {"data.bin", random_bytes(900, 1)},
        {"docs/readme.txt", text},
        {"docs/deep/note.txt", "a short note\n"},
        {"empty", ""},
    };
    // `src` and `out` are already set from `dir` by their member initializers before this body
    // runs.
    write_tree(src, files);
    fs::create_directories(out);
    fs::create_directories(dir / "bystander");
    write_file(dir / "bystander" / "keep.txt", "never touched\n");
}

std::string_view fixture_name(FixtureFormat format) {
    switch (format) {
        case FixtureFormat::Zip: return "zip";
        case FixtureFormat::Tar: return "tar";
        case FixtureFormat::TarGz: return "tar.gz";
        case FixtureFormat::SevenZ: return "7z";
        case FixtureFormat::Rar: return "rar";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

void make_fixture_archive(FixtureFormat format, const FileContents& files, const fs::path& work,
                          const fs::path& archive) {
    fs::create_directories(work);
    write_tree(work, files);
    const auto items = top_level_items(files);
    std::vector<std::string> argv;
    switch (format) {
        case FixtureFormat::Zip: {
            std::vector<std::string> inputs;
            for (const auto& item : items) inputs.push_back((work / item).string());
            Progress progress{0};
            // The ZIP fixture comes from the engine's own writer, with each top-level item passed
            // as an input path.
            ASSERT_TRUE(compress_files_parallel(inputs, archive, {}, progress));
            return;
        }
        case FixtureFormat::Tar: argv = {"tar", "-cf", archive.string()}; break;
        case FixtureFormat::TarGz: argv = {"tar", "-czf", archive.string()}; break;
        case FixtureFormat::SevenZ: argv = {"7zz", "a", "-bd", "-t7z", archive.string()}; break;
        case FixtureFormat::Rar: {
            std::vector<RarGenEntry> entries;
            for (const auto& [name, content] : files) entries.push_back({.name = name, .data = content});
            // The RAR fixture is generated in memory from `files`, so the work tree is not read.
            write_file(archive, make_rar(RarGenVersion::Rar5, entries));
            return;
        }
    }
    // Items go last and are relative to `work`, where the tool runs.
    argv.insert(argv.end(), items.begin(), items.end());
    expect_tool(argv, work);
}

std::vector<std::string> wrong_files(const fs::path& root, const FileContents& expected) {
    std::vector<std::string> wrong;
    // A removed destination gives an empty list, so tests that delete it check its absence
    // separately.
    if (!fs::exists(root)) return wrong;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.is_directory()) continue;
        const std::string name = fs::relative(item.path(), root).generic_string();
        const auto it = expected.find(name);
        // Directories are skipped, so empty folders pass, but a symlink or other non-regular item
        // under an expected name counts as wrong.
        if (it == expected.end() || !item.is_regular_file() || read_file(item.path()) != it->second) wrong.push_back(name);
    }
    return wrong;
}

}  // namespace korvan::test
