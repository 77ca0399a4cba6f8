/*
 * Drives the application under a private virtual X server so tests can look at and act on the real
 * window. `Child` spawns each helper process with an edited environment and one output file, and
 * reaps it. `Xvfb::start` picks a free display number and waits until the server answers.
 * Screenshots come from `import` as PPM, and input goes through xdotool, both pointed at that
 * server by `run_here`. `AppWindow` launches the app, finds its window, reads its geometry and
 * waits for a first drawn frame. `WindowFixture` brings up the server in `SetUp`, and `start` must
 * come after it.
 */
#include "window/window_harness.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

// The parent's environment with `extra` ("NAME=value", or "NAME=" alone to
// drop NAME) laid over it; of two extras with one name, the later holds.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    // A parent entry is kept unless any extra has its name; an extra is kept unless it ends in '='
    // or a later extra shares its name. Example: extras {"A=1", "A=2", "B="} drop the parent's A
    // and B, skip "A=1" and "B=", and append only "A=2".
    std::vector<std::string> env;
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    auto replaced_by = [&](const std::string& entry, auto from) {
        return std::any_of(from, extra.end(), [&](const std::string& x) { return name_of(x) == name_of(entry); });
    };
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (!replaced_by(entry, extra.begin())) env.push_back(entry);
    }
    for (auto x = extra.begin(); x != extra.end(); ++x) {
        if (x->back() != '=' && !replaced_by(*x, std::next(x))) env.push_back(*x);
    }
    return env;
}

// The pointers aim into `strings`, which must outlive the result; the trailing null ends the array
// as the spawn call expects.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A display counts as taken if either its socket or its lock file exists, even when the server
// behind it has died.
bool display_in_use(int number) {
    return fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           fs::exists("/tmp/.X" + std::to_string(number) + "-lock");
}

}  // namespace

Pixel Screenshot::at(int x, int y) const {
    // Pixels outside the image read as black, which `wait_drawn` also treats as "not drawn yet".
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    // Rows are packed with three bytes per pixel; in a 1000-wide shot, (2, 1) starts at byte (1000
    // + 2) * 3 = 3006.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::optional<Screenshot> parse_ppm(const std::string& bytes) {
    std::size_t pos = 0;
    // Reads the next header number, skipping blanks and comments.
    auto number = [&]() -> std::optional<int> {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        int value = 0;
        const std::size_t start = pos;
        while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos]))) {
            value = value * 10 + (bytes[pos++] - '0');
            // A number above 65536 rejects the whole header, so a corrupt size cannot overflow
            // `value` or ask for a huge buffer.
            if (value > 1 << 16) return std::nullopt;
        }
        if (pos == start) return std::nullopt;
        return value;
    };
    if (bytes.compare(0, 2, "P6") != 0) return std::nullopt;
    pos = 2;
    const auto width = number(), height = number(), max = number();
    // Only a maximum of 255 is accepted, so each sample is exactly one byte.
    if (!width || !height || !max || *max != 255 || pos >= bytes.size()) return std::nullopt;
    ++pos;  // the single blank after the maximum
    Screenshot shot{*width, *height, {}};
    const std::size_t size = static_cast<std::size_t>(*width) * *height * 3;
    // A short pixel block rejects the shot; bytes past the expected size are ignored.
    if (bytes.size() - pos < size) return std::nullopt;
    shot.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                    bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    return shot;
}

// The child reads from /dev/null and writes stdout and stderr to `output_file`, which is appended
// to so several runs can share one file. The stderr dup must follow the stdout open. On a failed
// spawn `pid_` is not set.
Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
             const fs::path& output_file) {
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_with(extra_env);
    auto c_args = c_strings(args);
    auto c_env = c_strings(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    if (posix_spawnp(&pid, c_args[0], &actions, nullptr, c_args.data(), c_env.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

// A child that was never reaped gets SIGTERM, then SIGKILL if it is still alive after 2 s.
Child::~Child() {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGTERM);
    if (!wait_exit(2s)) {
        ::kill(pid_, SIGKILL);
        wait_exit(5s);
    }
}

// Reaps without blocking and caches the exit code, or -1 after death by signal; once `status_` is
// set, waitpid is never called again for that pid.
bool Child::running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return true;
}

// Polls every 10 ms. Gives nullopt on timeout, and also for a child that never started, since
// `status_` is then still empty.
std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    return status_;
}

Xvfb::Xvfb(std::string display, std::unique_ptr<Child> server)
    : display_(std::move(display)), server_(std::move(server)) {}

std::unique_ptr<Xvfb> Xvfb::start(int width, int height) {
    if (!have_tool("Xvfb") || !have_tool("xdotool")) return nullptr;
    // Spread the numbers by process so parallel tests rarely try the same one.
    const int first = 100 + static_cast<int>(::getpid() % 800);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int number = first + attempt * 7;
        if (display_in_use(number)) continue;
        std::string display = std::to_string(number);
        display.insert(0, 1, ':');  // (operator+ here trips a false -Wrestrict in GCC 12)
        TempDir log_dir;
        auto server = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", display, "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                                     "tcp", "-noreset"},
            std::vector<std::string>{}, log_dir / "xvfb.log");
        // A spawn failure means the binary cannot be run at all, so no other number is tried.
        if (!server->started()) return nullptr;
        // Waits up to about 5 s for the socket and a working xdpyinfo. A server that exits, for
        // instance after losing the number to another process, moves the loop on to the next
        // number.
        for (int i = 0; i < 500 && server->running(); ++i) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
                run({"xdpyinfo", "-display", display}).status == 0) {
                return std::unique_ptr<Xvfb>(new Xvfb(display, std::move(server)));
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    return nullptr;
}

CommandResult Xvfb::run_here(std::vector<std::string> argv) const {
    // Runs the command through `env` so it talks to this server and not to the caller's DISPLAY.
    argv.insert(argv.begin(), {"env", "DISPLAY=" + display_});
    return run(argv);
}

std::optional<Screenshot> Xvfb::screenshot() const {
    const fs::path file = scratch() / "screen.ppm";
    // The .ppm extension makes `import` write the format `parse_ppm` reads; the same file is
    // overwritten on each shot.
    if (run_here({"import", "-window", "root", "-depth", "8", file.native()}).status != 0) return std::nullopt;
    return parse_ppm(read_file(file));
}

bool Xvfb::move(int x, int y) const {
    return run_here({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}).status == 0;
}

// The pointer is moved first so the click lands at (x, y); button 5 is one wheel-down step in X.
bool Xvfb::click(int x, int y, int button) const {
    return move(x, y) && run_here({"xdotool", "click", std::to_string(button)}).status == 0;
}

bool Xvfb::key(const std::string& keys) const { return run_here({"xdotool", "key", keys}).status == 0; }

bool Xvfb::type(const std::string& text) const { return run_here({"xdotool", "type", "--", text}).status == 0; }

void Xvfb::settle(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

fs::path AppWindow::binary() { return fs::path(KORVAN_BINARY_DIR) / "korvan"; }

AppWindow::AppWindow(const Xvfb& x, const std::vector<std::string>& args, const std::vector<std::string>& extra_env)
    : x_server_(x), output_file_(x.scratch() / "korvan.out") {
    std::vector<std::string> argv{binary().native()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Its work folder, its home (the target pane's first folder) and what the
    // dialogs keep there go into the scratch folder, removed with the server.
    const fs::path temp = x.scratch() / "tmp", home = x.scratch() / "home";
    fs::create_directories(temp);
    fs::create_directories(home);
    std::vector<std::string> env{"DISPLAY=" + x.display(), "TMPDIR=" + temp.native(), "HOME=" + home.native()};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    child_ = std::make_unique<Child>(argv, env, output_file_);
    // Polls for up to 100 × 50 ms while the app is still running, and keeps the first matching
    // visible window id.
    for (int i = 0; i < 100 && child_->running() && !window_id_; ++i) {
        const CommandResult found = x.run_here({"xdotool", "search", "--onlyvisible", "--name", "^Quenly$"});
        std::istringstream ids(found.output);
        std::string id;
        if (found.status == 0 && (ids >> id)) window_id_ = id;
        if (!window_id_) std::this_thread::sleep_for(50ms);
    }
    if (!window_id_) return;
    const CommandResult geometry = x.run_here({"xdotool", "getwindowgeometry", "--shell", *window_id_});
    std::istringstream lines(geometry.output);
    // `--shell` prints KEY=value lines, and only X, Y, WIDTH and HEIGHT are read; other keys are
    // ignored.
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (name == "X") x_ = value;
        if (name == "Y") y_ = value;
        if (name == "WIDTH") width_ = value;
        if (name == "HEIGHT") height_ = value;
    }
    wait_drawn();
}

// Probes the top middle of the window, 2 px below its top edge, up to 100 times at 50 ms, then
// settles whether or not a frame appeared.
void AppWindow::wait_drawn() const {
    // A window that has not drawn yet is black; then let the settle frames pass.
    for (int i = 0; i < 100; ++i) {
        const auto shot = x_server_.screenshot();
        if (shot && shot->at(x_ + width_ / 2, y_ + 2) != Pixel{}) break;
        std::this_thread::sleep_for(50ms);
    }
    Xvfb::settle();
}

// Sends the same WM_DELETE_WINDOW client message a window manager sends for a close button, over a
// separate connection of its own.
bool AppWindow::request_close() const {
    if (!window_id_) return false;
    Display* display = XOpenDisplay(x_server_.display().c_str());
    if (display == nullptr) return false;
    const Window window = std::stoul(*window_id_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);  // flushes the request
    return sent;
}

std::string AppWindow::output() const { return read_file(output_file_); }

// A skip in `SetUp` leaves `x` empty, so derived fixtures check `IsSkipped()` before calling
// `start`.
void WindowFixture::SetUp() {
    x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    if (!have_tool("xdotool")) GTEST_SKIP() << "no xdotool";
}

// The assertion returns only from `start`; the test body still runs, with its failure already
// recorded.
void WindowFixture::start(const std::vector<std::string>& args) {
    app = std::make_unique<AppWindow>(*x, args);
    ASSERT_TRUE(app->ok()) << app->output();
}

// Wall-clock milliseconds since the epoch, on the same scale as the `end_unix_ms` values in the
// app's frame log.
double now_unix_ms() { return Ms(std::chrono::system_clock::now().time_since_epoch()).count(); }

// Returns every logged frame end time, in the order the lines appear.
std::vector<double> frame_times(const std::string& log) {
    static const std::regex shown("korvan-frame \\d+ end_unix_ms=([\\d.]+)");
    std::vector<double> times;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), shown); it != std::sregex_iterator(); ++it) {
        times.push_back(std::stod((*it)[1]));
    }
    return times;
}

// Longest unbroken vertical stretch in [y0, y1) that matches `colour` within 2 per channel.
// Example: matches at y 10..19, then 25..29, give 10.
int longest_run(const Screenshot& shot, int x, int y0, int y1, Pixel colour) {
    int best = 0, run = 0;
    for (int y = y0; y < y1; ++y) {
        run = close_to(shot.at(x, y), colour, 2) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// Polls for 10 s at 100 ms and takes the first zenity window found. The 500 ms pause lets the
// dialog map before `--sync` waits for it to take focus.
bool focus_zenity(const Xvfb& x) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        const CommandResult found = x.run_here({"xdotool", "search", "--onlyvisible", "--class", "zenity"});
        if (found.status == 0 && !found.output.empty()) {
            const std::string id = found.output.substr(0, found.output.find('\n'));
            Xvfb::settle(500ms);
            return x.run_here({"xdotool", "windowfocus", "--sync", id}).status == 0;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// A failed or empty search counts as every zenity window being gone.
bool wait_zenity_gone(const Xvfb& x) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        const CommandResult found = x.run_here({"xdotool", "search", "--onlyvisible", "--class", "zenity"});
        if (found.status != 0 || found.output.empty()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Ctrl+L opens the file chooser's typed-location field; the pauses give it time to appear and to
// take the text before Return confirms.
void choose_path(const Xvfb& x, const fs::path& path) {
    x.key("ctrl+l");
    Xvfb::settle(300ms);
    x.type(path.native());
    Xvfb::settle(300ms);
    x.key("Return");
}

bool close_to(Pixel a, Pixel b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace korvan::test
