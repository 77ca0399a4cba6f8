// Window tests: the real binary under a private Xvfb, screenshots and input.
//
//   auto x = Xvfb::start();                        // skips the test without Xvfb
//   AppWindow app(*x, {"archive.zip"});            // build/korvan, waits for its window
//   auto shot = x->screenshot();                   // the whole screen, RGB
//   EXPECT_EQ(shot->at(app.left() + 5, app.top() + 300), (Pixel{0xf6, 0xf6, 0xf6}));
//   x->click(app.left() + 500, app.top() + 448);   // xdotool; then x->settle()
//   x->key("F5");  x->type("name");
//
// Each Xvfb takes a free display number of its own, so window tests may run
// in parallel. The binary is found in KORVAN_BINARY_DIR.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace korvan::test {

struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// Colours of the light palette as the screen shows them.
inline constexpr Pixel kDropBg{0xf0, 0xf0, 0xf4};
inline constexpr Pixel kSuccess{0x34, 0xc7, 0x59};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom
    Pixel at(int x, int y) const;
};

// Parses a binary PPM (P6, 8 bits a channel).
std::optional<Screenshot> parse_ppm(const std::string& bytes);

// Every channel within `tolerance` (anti-aliased edges, rounding).
bool close_to(Pixel a, Pixel b, int tolerance = 6);

// A child process with its own environment, killed and reaped on destruction.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
          const fs::path& output_file);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    bool running();
    // Waits for the exit; nullopt when it did not end within `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class Xvfb {
public:
    // Nullptr when Xvfb is not installed or no display could be started.
    static std::unique_ptr<Xvfb> start(int width = 1280, int height = 800);

    const std::string& display() const { return display_; }  // ":123"
    const fs::path& scratch() const { return scratch_.path(); }

    std::optional<Screenshot> screenshot() const;
    // xdotool input; each returns whether xdotool succeeded.
    bool move(int x, int y) const;
    bool click(int x, int y, int button = 1) const;
    bool key(const std::string& keys) const;  // "F5", "ctrl+p", "Tab"
    bool type(const std::string& text) const;
    // Runs argv with DISPLAY set to this server.
    CommandResult run_here(std::vector<std::string> argv) const;
    // Gives the application time to draw its settle frames.
    static void settle(std::chrono::milliseconds time = std::chrono::milliseconds(400));

private:
    Xvfb(std::string display, std::unique_ptr<Child> server);
    std::string display_;
    TempDir scratch_;
    std::unique_ptr<Child> server_;
};

// The application binary under an Xvfb; the constructor waits for its window
// (check `ok()`) and its first drawn frames. Standard output and error go to a file (`output()`).
class AppWindow {
public:
    AppWindow(const Xvfb& x, const std::vector<std::string>& args = {},
              const std::vector<std::string>& extra_env = {});

    bool ok() const { return window_id_.has_value(); }
    int left() const { return x_; }
    int top() const { return y_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& window_id() const { return *window_id_; }
    std::string output() const;
    Child& process() { return *child_; }
    // Asks the window to close, as a window manager's close button does
    // (WM_DELETE_WINDOW); returns whether the request was sent.
    bool request_close() const;

    static fs::path binary();

private:
    void wait_drawn() const;
    const Xvfb& x_server_;
    fs::path output_file_;
    std::unique_ptr<Child> child_;
    std::optional<std::string> window_id_;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

// A test with its own Xvfb (skipped without Xvfb or xdotool); `start` opens
// the application on it.
struct WindowFixture : ::testing::Test {
    std::unique_ptr<Xvfb> x;
    std::unique_ptr<AppWindow> app;

    void SetUp() override;
    void start(const std::vector<std::string>& args = {});
    int l() const { return app->left(); }
    int t() const { return app->top(); }
};

using Ms = std::chrono::duration<double, std::milli>;

// The wall clock in Unix milliseconds, as the window's frame log gives it.
double now_unix_ms();

// When each frame of a window's log (KORVAN_FRAME_LOG) was shown, in Unix milliseconds.
std::vector<double> frame_times(const std::string& log);

// Longest run of `colour` (within 2 a channel) down the column x, between y0 and y1.
int longest_run(const Screenshot& shot, int x, int y0, int y1, Pixel colour);

// Waits for zenity's window and gives it the keyboard (no window manager does).
bool focus_zenity(const Xvfb& x);
// Waits until no zenity window is left on screen: the application goes on as
// soon as it reads the answer, while the dialog's window can stay mapped over
// it a moment longer and take the clicks meant for it.
bool wait_zenity_gone(const Xvfb& x);
// Types a path into the focused GTK file chooser and confirms it.
void choose_path(const Xvfb& x, const fs::path& path);

// Takes screenshots until `seen` holds or `limit` passes.
template <class Pred>
std::optional<Screenshot> wait_for_screen(const Xvfb& x, Pred seen,
                                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        auto shot = x.screenshot();
        if (shot && seen(*shot)) return shot;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

}  // namespace korvan::test
