#include "gui/platform/linux_platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include "gui/platform/work_folders.hpp"

extern char** environ;

namespace korvan::platform {
namespace {

// Output beyond these is not read, so a chatty child cannot exhaust memory;
// standard error only ever becomes a message.
constexpr std::size_t kMaxOutput = 16u << 20;
constexpr std::size_t kMaxErrorOutput = 64u << 10;
constexpr int kInherit = -1;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Where a waited-for child writes its output: an anonymous file, not a pipe.
// A program the child starts and leaves running (the application an opener
// hands the file to) inherits it; with a pipe, the wait for its end would last
// as long as that program, and once we stopped reading, that program's writes
// would break it. A file holds neither: the child's own exit ends the wait,
// and what was written is read from it afterwards.
Result<Fd> make_capture() {
    const int fd = ::memfd_create("korvan-child-output", MFD_CLOEXEC);
    if (fd < 0) return fail_errno(errno);
    return Fd(fd);
}

// At most `bound` bytes of what was written into the capture, from its start.
std::string read_capture(const Fd& capture, std::size_t bound) {
    std::string text;
    std::array<char, 65536> buffer;
    while (text.size() < bound) {
        const ssize_t n = ::pread(capture.get(), buffer.data(), std::min(buffer.size(), bound - text.size()),
                                  static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return text;
}

class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Starts argv with standard input from /dev/null and standard output and
// error on the given descriptors (kInherit keeps the parent's).
Result<pid_t> spawn(const std::vector<std::string>& argv, int out_fd, int err_fd) {
    if (argv.empty() || argv.front().empty()) return fail("No program to run");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd != kInherit) ::posix_spawn_file_actions_adddup2(actions.get(), out_fd, STDOUT_FILENO);
    if (err_fd != kInherit) ::posix_spawn_file_actions_adddup2(actions.get(), err_fd, STDERR_FILENO);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    if (rc != 0) return with_context<pid_t>(fail_errno(rc), "Cannot run " + argv.front());
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the child itself to end (not for the end of its output), at most
// `timeout`; returns whether it ended. The child is left to be reaped.
Result<bool> ends_within(pid_t pid, std::chrono::milliseconds timeout) {
    // The system call itself: glibc's wrapper is declared without C linkage in
    // the headers of some releases.
    const Fd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (process.get() < 0) return fail_errno(errno);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ended{process.get(), POLLIN, 0};
        const int ready = ::poll(&ended, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return fail_errno(errno);
    }
}

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<ProcessOutput> LinuxPlatform::run_and_wait(const std::vector<std::string>& argv,
                                                  std::chrono::milliseconds timeout) {
    auto out = make_capture();
    if (!out) return fail(std::move(out.error()));
    auto err = make_capture();
    if (!err) return fail(std::move(err.error()));
    auto pid = spawn(argv, out->get(), err->get());
    if (!pid) return fail(std::move(pid.error()));

    auto ended = ends_within(*pid, timeout);
    if (!ended || !*ended) ::kill(*pid, SIGKILL);
    const int status = wait_for(*pid);
    if (!ended) return with_context<ProcessOutput>(fail(std::move(ended.error())), "Cannot wait for " + argv.front());

    ProcessOutput result;
    result.timed_out = !*ended;
    result.exit_status = result.timed_out ? -1 : status;
    result.out = read_capture(*out, kMaxOutput);
    result.err = read_capture(*err, kMaxErrorOutput);
    return result;
}

Result<void> LinuxPlatform::spawn_detached(const std::vector<std::string>& argv) {
    auto pid = spawn(argv, kInherit, kInherit);
    if (!pid) return fail(std::move(pid.error()));
    // Nobody waits for the child's answer; this thread reaps it when it ends.
    std::thread([child = *pid] { wait_for(child); }).detach();
    return {};
}

bool LinuxPlatform::has_program(const std::string& name) {
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) return is_executable_file(name);
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        if (!dir.empty() && is_executable_file(std::string(dir) + "/" + name)) return true;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return false;
}

Result<fs::path> LinuxPlatform::work_base() {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    return private_work_base(temp);
}

Platform& system_platform() {
    static LinuxPlatform platform;
    return platform;
}

}  // namespace korvan::platform
