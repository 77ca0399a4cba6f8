#include "gui/platform/linux_platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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

// Output beyond these is read and dropped, so a chatty child cannot exhaust
// memory; standard error only ever becomes a message.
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

struct Pipe {
    Fd read, write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail_errno(errno);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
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

void append_bounded(std::string& out, const char* data, std::size_t size, std::size_t bound) {
    if (out.size() < bound) out.append(data, std::min(size, bound - out.size()));
}

// Reads both pipes until they close or the deadline passes; returns whether
// the deadline passed first.
bool drain(Fd& out, Fd& err, std::string& out_text, std::string& err_text, std::chrono::steady_clock::time_point deadline) {
    std::array<pollfd, 2> fds{{{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&out_text, &err_text};
    constexpr std::array<std::size_t, 2> bounds{kMaxOutput, kMaxErrorOutput};
    int open = 2;
    std::array<char, 65536> buffer;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return false;
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                append_bounded(*sinks[i], buffer.data(), static_cast<std::size_t>(n), bounds[i]);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                fds[i].fd = -1;  // poll skips it from now on
                --open;
            }
        }
    }
    return false;
}

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<ProcessOutput> LinuxPlatform::run_and_wait(const std::vector<std::string>& argv,
                                                  std::chrono::milliseconds timeout) {
    auto out = make_pipe();
    if (!out) return fail(std::move(out.error()));
    auto err = make_pipe();
    if (!err) return fail(std::move(err.error()));
    auto pid = spawn(argv, out->write.get(), err->write.get());
    if (!pid) return fail(std::move(pid.error()));
    // Only the child may hold the write ends, or the reads never see the end.
    out->write.reset();
    err->write.reset();

    ProcessOutput result;
    result.timed_out = drain(out->read, err->read, result.out, result.err, std::chrono::steady_clock::now() + timeout);
    if (result.timed_out) ::kill(*pid, SIGKILL);
    result.exit_status = wait_for(*pid);
    if (result.timed_out) result.exit_status = -1;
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
