/*
 * Starts the application's window binary as a child process, mostly on an Xvfb display, and checks
 * it from outside. It covers the error and exit status without a display, panel colours read from
 * screenshots, window manager hints read with xprop, a stored shader program cache, files hovered
 * from a separate drag source program, and archives named on the command line. Each test skips
 * when Xvfb, zip or the drag source is missing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "window/window_harness.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

TEST(AppWindow, WithoutADisplayPrintsTheErrorAndExitsWithOne) {
    TempDir dir;
    // Emptying both display variables leaves the program no display to open; its combined output
    // lands in dir/out.
    Child child({AppWindow::binary().native(), "some.zip"}, {"DISPLAY=", "WAYLAND_DISPLAY=", "TMPDIR=" + dir.path().native()},
                dir / "out");
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait_exit(10s), 1);
    const std::string out = read_file(dir / "out");
    // rfind from position 0 tests only for the prefix.
    EXPECT_EQ(out.rfind("Error: ", 0), 0u) << out;
    // More than the bare prefix and newline, so the error has some text.
    EXPECT_GT(out.size(), std::string("Error: \n").size());
    EXPECT_EQ(out.back(), '\n');
}

TEST(AppWindow, OpensAt1000x640WithTheLightPanels) {
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    AppWindow app(*x);
    ASSERT_TRUE(app.ok()) << app.output();
    EXPECT_EQ(app.width(), 1000);
    EXPECT_EQ(app.height(), 640);
    auto shot = x->screenshot();
    ASSERT_TRUE(shot);
    // Probe coordinates are offsets from the window's top-left corner, within its 1000 by 640
    // area.
    const int l = app.left(), t = app.top();
    // Points inside each panel's margin, where no content draws.
    struct Probe {
        const char* panel;
        int x, y;
        Pixel expected;
    };
    const Probe probes[] = {
        {"menu bar (bar_bg)", 3, 2, {0xec, 0xec, 0xec}},
        {"toolbar (bar_bg)", 3, 33, {0xec, 0xec, 0xec}},
        {"toolbar rule (divider)", 500, 80, {0xdc, 0xdc, 0xde}},
        {"central area (window_bg)", 5, 300, {0xf6, 0xf6, 0xf6}},
        {"status bar (status_bg)", 5, 630, {0xee, 0xee, 0xf0}},
        {"status bar separator (divider)", 500, 612, {0xdc, 0xdc, 0xde}},
    };
    for (const Probe& p : probes) {
        const Pixel got = shot->at(l + p.x, t + p.y);
        EXPECT_EQ(got, p.expected) << p.panel << " got " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
    // The program still runs after being drawn and captured.
    EXPECT_TRUE(app.process().running());
}

// The window's pixels once it has settled, row by row.
std::vector<Pixel> window_pixels(const Xvfb& x, const AppWindow& app) {
    Xvfb::settle();
    std::vector<Pixel> pixels;
    const auto shot = x.screenshot();
    // A failed screenshot gives an empty vector, which callers treat as a failure.
    if (!shot) return pixels;
    for (int y = 0; y < app.height(); ++y) {
        for (int x_at = 0; x_at < app.width(); ++x_at) pixels.push_back(shot->at(app.left() + x_at, app.top() + y));
    }
    return pixels;
}

// Each start shows its window, is drawn and closes; what it drew comes back.
std::vector<Pixel> start_and_draw(const Xvfb& x) {
    // XDG_CACHE_HOME is emptied, and the cache test below looks for the program cache under the
    // scratch home's .cache folder.
    AppWindow app(x, {}, {"XDG_CACHE_HOME="});
    EXPECT_TRUE(app.ok()) << app.output();
    if (!app.ok()) return {};
    std::vector<Pixel> pixels = window_pixels(x, app);
    EXPECT_TRUE(app.request_close());
    EXPECT_EQ(app.process().wait_exit(10s), 0) << app.output();
    return pixels;
}

TEST(AppWindow, ShadersFromTheCacheDrawAsCompiledOnesAndADamagedCacheIsRemade) {
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    const fs::path cache = x->scratch() / "home" / ".cache" / "korvan" / "gl-program";
    // Three starts. The first compiles and stores the program. The second must draw the same
    // pixels from the cache without replacing the file. The third, after the cache is cut in half,
    // must draw the same and store the full program again.
    const std::vector<Pixel> compiled = start_and_draw(*x);
    ASSERT_FALSE(compiled.empty());
    ASSERT_TRUE(fs::exists(cache)) << "the first start stores its program";
    const std::string stored = read_file(cache);
    const auto inode = [&] {
        struct stat st {};
        return ::stat(cache.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t first = inode();
    EXPECT_TRUE(start_and_draw(*x) == compiled) << "drawn from the stored program";
    // An unchanged inode shows the cache file was not replaced by a new one.
    EXPECT_EQ(inode(), first) << "a good cache is read, not written again";
    // Keeps the first half: a 1000-byte stored program becomes its first 500 bytes.
    write_file(cache, stored.substr(0, stored.size() / 2));
    EXPECT_TRUE(start_and_draw(*x) == compiled) << "drawn after a damaged cache";
    EXPECT_EQ(read_file(cache), stored) << "the damaged cache is made again";
}

TEST(AppWindow, ClosingTheWindowEndsWithStatusZero) {
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    AppWindow app(*x);
    ASSERT_TRUE(app.ok()) << app.output();
    ASSERT_TRUE(app.request_close());
    EXPECT_EQ(app.process().wait_exit(10s), 0) << app.output();
}

TEST(AppWindow, AsksForItsMinimumSizeAndCarriesTheIcon) {
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    AppWindow app(*x);
    ASSERT_TRUE(app.ok()) << app.output();
    // Without a window manager nothing enforces the hints; read them instead.
    const CommandResult hints = x->run_here({"xprop", "-id", app.window_id(), "WM_NORMAL_HINTS"});
    EXPECT_NE(hints.output.find("minimum size: 700 by 480"), std::string::npos) << hints.output;
    // -len 8 limits how many bytes of the icon data xprop prints, while the header line still
    // gives the size.
    const CommandResult icon = x->run_here({"xprop", "-id", app.window_id(), "-len", "8", "_NET_WM_ICON"});
    EXPECT_NE(icon.output.find("Icon (512 x 512)"), std::string::npos) << icon.output;
}

}  // namespace
}  // namespace korvan::test

namespace korvan::test {
namespace {

TEST(AppWindow, FilesHoveringDuringADragAreSeen) {
    const fs::path source = fs::path(KORVAN_BINARY_DIR) / "korvan_xdnd_drag_source";
    // The helper is looked for in KORVAN_BINARY_DIR; without it the test skips.
    if (!fs::exists(source)) GTEST_SKIP() << "no drag source";
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    AppWindow app(*x);
    ASSERT_TRUE(app.ok()) << app.output();
    // Inside the drop box, away from its text.
    const int px = app.left() + 330, py = app.top() + 330;
    const Pixel rest{0xf0, 0xf0, 0xf4}, hover{0xe6, 0xeb, 0xf8};
    // Before the drag the point shows the resting colour, so a later change is the hover's.
    ASSERT_EQ(x->screenshot()->at(px, py), rest);

    TempDir dir;
    write_file(dir / "a.txt", "x");
    Child drag({source.native(), app.window_id(), std::to_string(px), std::to_string(py), "1500", "leave",
                (dir / "a.txt").native()},
               {"DISPLAY=" + x->display()}, dir / "drag.log");
    // Checked 700 ms in, while the drag helper is still running. After it exits and the screen
    // settles, the point must return to rest.
    Xvfb::settle(std::chrono::milliseconds(700));
    EXPECT_EQ(x->screenshot()->at(px, py), hover);
    EXPECT_EQ(drag.wait_exit(std::chrono::seconds(10)), 0) << read_file(dir / "drag.log");
    Xvfb::settle();
    EXPECT_EQ(x->screenshot()->at(px, py), rest);
}

}  // namespace
}  // namespace korvan::test

namespace korvan::test {
namespace {

// A small ZIP made with the zip tool: hello.txt.
fs::path make_zip(const TempDir& dir) {
    write_file(dir / "hello.txt", "hello from korvan\n");
    // -X leaves out extra file attributes, and running in dir stores the bare name hello.txt.
    run({"zip", "-q", "-X", "a.zip", "hello.txt"}, dir.path());
    return dir / "a.zip";
}

TEST(AppWindow, ArchiveOnTheCommandLineOpensWithoutInput) {
    if (!have_tool("zip")) GTEST_SKIP() << "no zip";
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    TempDir dir;
    AppWindow app(*x, {make_zip(dir).native()});
    ASSERT_TRUE(app.ok()) << app.output();
    // Loading turns into Browsing on timed frames alone; the function-key bar
    // (bar_bg) then stands above the status bar.
    const Pixel bar_bg{0xec, 0xec, 0xec};
    Pixel seen;
    // Polls up to 50 times, 100 ms apart (about five seconds), at a point of the function-key bar
    // near the left edge.
    for (int i = 0; i < 50 && seen != bar_bg; ++i) {
        seen = x->screenshot()->at(app.left() + 2, app.top() + 585);
        if (seen != bar_bg) Xvfb::settle(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(seen, bar_bg) << app.output();
}

TEST(AppWindow, ArchiveAndFolderOnTheCommandLineExtractIntoTheFolder) {
    if (!have_tool("zip")) GTEST_SKIP() << "no zip";
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    TempDir dir;
    const fs::path dest = dir / "out";
    // The third argument is ignored, so it must not be created.
    AppWindow app(*x, {make_zip(dir).native(), dest.native(), (dir / "ignored").native()});
    ASSERT_TRUE(app.ok()) << app.output();
    // Waits up to about five seconds, in 100 ms steps, for the extracted file.
    for (int i = 0; i < 50 && !fs::exists(dest / "hello.txt"); ++i) Xvfb::settle(std::chrono::milliseconds(100));
    EXPECT_EQ(read_file(dest / "hello.txt"), "hello from korvan\n");
    EXPECT_FALSE(fs::exists(dir / "ignored"));
}

}  // namespace
}  // namespace korvan::test
