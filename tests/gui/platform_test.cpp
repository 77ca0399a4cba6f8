#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "gui/platform/linux_platform.hpp"
#include "gui/platform/macos_programs.hpp"
#include "gui/platform/work_folders.hpp"
#include "gui_support/stand_in_programs.hpp"
#include "support/temp_dir.hpp"

namespace korvan::platform {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Processes whose parent is this one, zombies included, read from /proc.
int child_count() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = test::read_file(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid()) ++count;
    }
    return count;
}

TEST(LinuxProcesses, RunsArgvWithoutAShellAndReadsBothStreams) {
    LinuxPlatform platform;
    // Shell syntax in an argument stays a plain argument.
    auto done = platform.run_and_wait({"printf", "%s", "a; echo injected $(id)"}, 5s);
    ASSERT_TRUE(done) << done.error().describe();
    EXPECT_EQ(done->out, "a; echo injected $(id)");
    EXPECT_EQ(done->exit_status, 0);
    EXPECT_FALSE(done->timed_out);

    auto failing = platform.run_and_wait({"ls", "/no/such/path/korvan"}, 5s);
    ASSERT_TRUE(failing);
    EXPECT_NE(failing->exit_status, 0);
    EXPECT_FALSE(failing->err.empty());
}

// A program that a child started in the background and left running with
// the child's output; the child wrote its pid to `pid_file` before it ended.
// Killed when the test ends.
class LeftRunning {
public:
    explicit LeftRunning(fs::path pid_file) : pid_file_(std::move(pid_file)) {}
    ~LeftRunning() {
        if (const pid_t id = pid(); id > 1) ::kill(id, SIGKILL);
    }
    bool alive() {
        const pid_t id = pid();
        return id > 1 && ::kill(id, 0) == 0;
    }

private:
    pid_t pid() {
        if (pid_ == 0 && fs::exists(pid_file_)) pid_ = std::atoi(test::read_file(pid_file_).c_str());
        return pid_;
    }
    fs::path pid_file_;
    pid_t pid_ = 0;
};

TEST(LinuxProcesses, WaitEndsWithTheChildNotWithAProgramHoldingItsOutput) {
    LinuxPlatform platform;
    TempDir dir;
    LeftRunning background(dir / "background.pid");
    auto done = platform.run_and_wait({"sh", "-c", "echo answer; echo note >&2; sleep 30 & echo $! > \"$0\"",
                                       (dir / "background.pid").native()},
                                      20s);
    ASSERT_TRUE(done) << done.error().describe();
    EXPECT_TRUE(background.alive()) << "the wait ended before the program holding the output did";
    EXPECT_FALSE(done->timed_out);
    EXPECT_EQ(done->exit_status, 0);
    EXPECT_EQ(done->out, "answer\n");
    EXPECT_EQ(done->err, "note\n");
}

// The real processes, except that what would start without being waited for
// is only recorded.
class NothingDetached : public LinuxPlatform {
public:
    Result<void> spawn_detached(const std::vector<std::string>& argv) override {
        detached.push_back(argv);
        return {};
    }
    std::vector<std::vector<std::string>> detached;
};

TEST(DesktopOpener, SucceedsWhenTheOpenerExitsThoughItsApplicationRuns) {
    test::StandInPrograms bin;
    // The opener hands the file to an application that keeps the opener's
    // output open, and exits with success.
    bin.add("gio", "sleep 30 &\necho $! > \"${0%/*}/application.pid\"\nexit 0\n");
    bin.add("gnome-text-editor", "exit 0\n");
    LeftRunning application(bin.folder() / "application.pid");
    TempDir dir;
    test::write_file(dir / "a.txt", "text");
    NothingDetached platform;
    EXPECT_EQ(open_file_with_fallback(platform, dir / "a.txt"), std::nullopt);
    EXPECT_TRUE(application.alive()) << "the call waited for the application";
    EXPECT_TRUE(platform.detached.empty()) << "a text editor was started as well";
}

TEST(LinuxProcesses, LargeOutputOnBothStreamsIsReadAndErrorIsBounded) {
    LinuxPlatform platform;
    // 1 MiB to each stream, far beyond a pipe's buffer; standard error is kept
    // only up to 64 KiB, as it only ever becomes a message.
    auto done = platform.run_and_wait(
        {"python3", "-c", "import sys; sys.stderr.write('e'*(1<<20)); sys.stdout.write('o'*(1<<20))"}, 20s);
    ASSERT_TRUE(done) << done.error().describe();
    EXPECT_EQ(done->out.size(), 1u << 20);
    EXPECT_EQ(done->err.size(), 64u << 10);
}

TEST(LinuxProcesses, TimeBoundKillsTheChild) {
    LinuxPlatform platform;
    const auto start = std::chrono::steady_clock::now();
    auto done = platform.run_and_wait({"sleep", "30"}, 200ms);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->timed_out);
    EXPECT_EQ(done->exit_status, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(LinuxProcesses, MissingProgramIsAnError) {
    LinuxPlatform platform;
    EXPECT_FALSE(platform.run_and_wait({"korvan-no-such-program"}, 1s));
    EXPECT_FALSE(platform.run_and_wait({}, 1s));
    EXPECT_FALSE(platform.spawn_detached({"korvan-no-such-program"}));
    EXPECT_FALSE(platform.has_program("korvan-no-such-program"));
    EXPECT_TRUE(platform.has_program("sh"));
}

TEST(LinuxProcesses, DetachedChildrenAreReaped) {
    LinuxPlatform platform;
    TempDir dir;
    const auto marker = dir / "done";
    ASSERT_TRUE(platform.spawn_detached({"touch", marker.native()}));
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(marker));
    // No zombie is left behind: soon no process has us as its parent.
    int children = -1;
    for (int i = 0; i < 200 && children != 0; ++i) {
        children = child_count();
        if (children != 0) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(children, 0);
}

TEST(WorkFolders, PrivateBaseIsCreatedMode0700AndReused) {
    TempDir root;
    auto base = private_work_base(root.path());
    ASSERT_TRUE(base) << base.error().describe();
    EXPECT_EQ(base->parent_path(), root.path());
    struct stat info {};
    ASSERT_EQ(::stat(base->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // A base opened up by someone is narrowed again.
    ::chmod(base->c_str(), 0777);
    auto again = private_work_base(root.path());
    ASSERT_TRUE(again);
    ASSERT_EQ(::stat(again->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(WorkFolders, LinkOrFileInPlaceOfTheBaseIsRefused) {
    TempDir root;
    const fs::path base = root / ("korvan-" + std::to_string(::geteuid()));
    fs::create_directory(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", base);
    EXPECT_FALSE(private_work_base(root.path()));
    fs::remove(base);
    test::write_file(base, "x");
    EXPECT_FALSE(private_work_base(root.path()));
}

TEST(WorkFolders, ClearingRemovesOnlyTheFourFolders) {
    TempDir base;
    for (auto name : kWorkFolderNames) test::write_file(base / std::string(name) / "deep" / "file", "x");
    test::write_file(base / "keep" / "file", "x");
    clear_work_folders(base.path());
    for (auto name : kWorkFolderNames) EXPECT_FALSE(fs::exists(base / std::string(name)));
    EXPECT_TRUE(fs::exists(base / "keep" / "file"));
    clear_work_folders(base.path());  // missing folders: nothing to report
}

}  // namespace
}  // namespace korvan::platform
