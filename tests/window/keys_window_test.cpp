// Keys in the real window: arrow presses quicker than its frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "window/entry_list_screen.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

// The row below the header drawn in the selection's blue, if any: sampled
// right of the short names, where only the row's fill is.
std::optional<int> selected_row(const Screenshot& shot, const AppWindow& app, int rows) {
    for (int row = 0; row < rows; ++row) {
        const Pixel p = shot.at(app.left() + kNameLeft + 120, app.top() + row_centre(row));
        if (p.b > p.r + 20) return row;
    }
    return std::nullopt;
}

// The longest frame the window's log names.
double longest_frame_ms(const std::string& log) {
    static const std::regex work("korvan-frame \\d+ end_unix_ms=[\\d.]+ work_ms=([\\d.]+)");
    double longest = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), work); it != std::sregex_iterator(); ++it) {
        longest = std::max(longest, std::stod((*it)[1]));
    }
    return longest;
}

// Every press selects another large picture, whose preview is read, decoded
// and shown while the keys go on: frames run long, and presses 40 ms apart
// (a quick typist) or 10 ms apart (closer ones share a server timestamp,
// which the toolkit takes for one press) fall two or more to a frame. A
// failure names the longest frame of the window's own log.
TEST(KeysWindow, EveryArrowPressMovesTheRowOverSlowPictureRows) {
    if (!have_tool("zip") || !have_tool("xdotool") || !have_tool("convert"))
        GTEST_SKIP() << "no zip, xdotool or convert";
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    const fs::path pictures = x->scratch() / "pictures";
    fs::create_directories(pictures);
    constexpr int kPictures = 12;
    const std::vector<std::string> noise{"convert", "-size", "2400x1800", "xc:", "+noise", "Random", "-depth", "8",
                                         "pic-00.png"};
    ASSERT_EQ(run(noise, pictures).status, 0);
    std::vector<std::string> zip{"zip", "-q", "-0", (x->scratch() / "pictures.zip").native()};
    for (int i = 0; i < kPictures; ++i) {
        const std::string name = "pic-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png";
        if (i > 0) fs::copy_file(pictures / "pic-00.png", pictures / name);
        zip.push_back(name);
    }
    ASSERT_EQ(run(zip, pictures).status, 0);

    AppWindow app(*x, {(x->scratch() / "pictures.zip").native()}, {"KORVAN_FRAME_LOG=1"});
    ASSERT_TRUE(app.ok()) << app.output();
    const int rows = kPictures + 1;  // below ".."
    ASSERT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) { return rows_with_text(s, app) == rows; }));
    x->click(app.left() + kNameLeft + 20, app.top() + row_centre(1));
    x->move(app.left() + 750, app.top() + 560);  // no hover look on the rows
    ASSERT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) { return selected_row(s, app, rows) == 1; }));
    Xvfb::settle(1s);  // the first picture's preview in

    struct Burst {
        const char* key;
        int presses;
        const char* delay_ms;
        int row_after;
    };
    for (const Burst& burst : {Burst{"Down", 8, "40", 9}, Burst{"Up", 6, "10", 3}}) {
        std::vector<std::string> keys{"xdotool", "key", "--delay", burst.delay_ms};
        keys.insert(keys.end(), burst.presses, burst.key);
        ASSERT_EQ(x->run_here(keys).status, 0);
        std::optional<int> row;
        wait_for_screen(
            *x,
            [&](const Screenshot& s) {
                row = selected_row(s, app, rows);
                return row == burst.row_after;
            },
            5s);
        EXPECT_EQ(row, burst.row_after) << burst.presses << " x " << burst.key << " " << burst.delay_ms
                                        << " ms apart; longest frame " << longest_frame_ms(app.output()) << " ms";
    }
}

}  // namespace
}  // namespace korvan::test
