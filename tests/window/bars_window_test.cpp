// The menus, the toolbar's theme switch and the job queue in the real window.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/zip_builder.hpp"
#include "window/window_harness.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

constexpr Pixel kLightWindow{0xf6, 0xf6, 0xf6}, kLightBar{0xec, 0xec, 0xec}, kLightStatus{0xee, 0xee, 0xf0};
constexpr Pixel kDarkWindow{0x1e, 0x1e, 0x1e}, kDarkBar{0x2d, 0x2d, 0x30}, kDarkStatus{0x22, 0x22, 0x24};
constexpr Pixel kCard{0xff, 0xff, 0xff};

// Text in the light theme is near black; panels and outlines are light.
bool ink(Pixel p) { return p.r + p.g + p.b < 3 * 0x90; }

struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
    bool empty() const { return x1 < x0; }
    void add(int x, int y) {
        if (empty()) {
            *this = {x, y, x, y};
            return;
        }
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

// The columns with ink on rows y0..y1, grouped into runs split by gaps wider than `gap`.
std::vector<Box> ink_runs(const Screenshot& s, int x0, int x1, int y0, int y1, int gap) {
    std::vector<Box> runs;
    int last = -1000;
    for (int x = x0; x < x1; ++x) {
        for (int y = y0; y <= y1; ++y) {
            if (!ink(s.at(x, y))) continue;
            if (x - last > gap || runs.empty()) runs.emplace_back();
            runs.back().add(x, y);
            last = x;
        }
    }
    return runs;
}

// The ink of `box` as a mask, to compare glyphs.
std::vector<bool> mask(const Screenshot& s, const Box& box) {
    std::vector<bool> on;
    for (int y = box.y0; y <= box.y1; ++y) {
        for (int x = box.x0; x <= box.x1; ++x) on.push_back(ink(s.at(x, y)));
    }
    on.push_back(box.x1 - box.x0 > 0);  // width apart, equal masks must match in shape too
    return on;
}

struct BarsWindow : WindowFixture {
    Pixel at(const Screenshot& s, int dx, int dy) const { return s.at(l() + dx, t() + dy); }

    // The five titles of the menu bar, left to right.
    std::vector<Box> titles() {
        auto shot = x->screenshot();
        if (!shot) return {};
        return ink_runs(*shot, l() + 4, l() + 400, t() + 6, t() + 22, 6);
    }
    // Opens the menu under `title`; returns the item rows' first glyphs, top to bottom.
    std::vector<std::vector<bool>> open_menu(const Box& title, std::optional<Screenshot>& shown) {
        const auto before = x->screenshot();
        x->click((title.x0 + title.x1) / 2, (title.y0 + title.y1) / 2);
        Xvfb::settle();
        shown = x->screenshot();
        if (!before || !shown) return {};
        // The menu: what changed below the bar.
        Box menu;
        for (int y = t() + 26; y < t() + 300; ++y) {
            for (int xx = l(); xx < l() + 500; ++xx) {
                if (before->at(xx, y) != shown->at(xx, y)) menu.add(xx, y);
            }
        }
        if (menu.empty()) return {};
        // Rows of ink inside its outline, then the first glyph of each row.
        std::vector<std::vector<bool>> icons;
        int row_start = -1;
        for (int y = menu.y0 + 2; y <= menu.y1 - 1; ++y) {
            bool has_ink = false;
            for (int xx = menu.x0 + 2; xx < menu.x1 - 1 && !has_ink; ++xx) has_ink = ink(shown->at(xx, y));
            if (has_ink && row_start < 0) row_start = y;
            if ((!has_ink || y == menu.y1 - 1) && row_start >= 0) {
                const auto runs = ink_runs(*shown, menu.x0 + 2, menu.x1 - 1, row_start, y, 2);
                if (!runs.empty()) icons.push_back(mask(*shown, runs.front()));
                row_start = -1;
            }
        }
        return icons;
    }
};

TEST_F(BarsWindow, FileAndArchiveMenusDrawEveryIconAsItsOwnGlyph) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto bar = titles();
    ASSERT_EQ(bar.size(), 5u) << "File Edit Archive View Help";
    struct Menu {
        std::size_t title;
        std::size_t items;
        const char* name;
    };
    for (const Menu& menu : {Menu{0, 5, "file"}, Menu{2, 4, "archive"}}) {
        std::optional<Screenshot> shown;
        const auto icons = open_menu(bar[menu.title], shown);
        EXPECT_EQ(icons.size(), menu.items) << menu.name;
        // A glyph missing from the atlas draws as the one replacement glyph:
        // two icons alike would be two boxes.
        const std::set<std::vector<bool>> distinct(icons.begin(), icons.end());
        EXPECT_EQ(distinct.size(), icons.size()) << menu.name << " has icons drawn alike";
        x->key("Escape");
        x->click(l() + 500, t() + 560);  // a click elsewhere closes the menu
        Xvfb::settle();
    }
}

TEST_F(BarsWindow, ThemeButtonSwitchesToDarkAndBack) {
    ASSERT_NO_FATAL_FAILURE(start());
    const struct {
        Pixel window, bar, status;
    } looks[] = {{kDarkWindow, kDarkBar, kDarkStatus}, {kLightWindow, kLightBar, kLightStatus}};
    for (const auto& look : looks) {
        x->click(l() + 1000 - 16 - 10 - 18, t() + 54);  // the theme button at the toolbar's right end
        auto shot = wait_for_screen(*x, [&](const Screenshot& s) { return at(s, 5, 300) == look.window; }, 5s);
        ASSERT_TRUE(shot) << app->output();
        EXPECT_EQ(at(*shot, 3, 2), look.bar);
        EXPECT_EQ(at(*shot, 3, 33), look.bar);
        EXPECT_EQ(at(*shot, 5, 630), look.status);
    }
}

// The queue's first row: the status "OK" in `success`, the kind in `accent`.
void expect_finished_row(const Screenshot& s, int l, int t, const char* kind) {
    bool success = false, accent = false;
    for (int y = t + 505; y < t + 545; ++y) {
        for (int x = l + 8; x < l + 30; ++x) success = success || (s.at(x, y).g > s.at(x, y).r + 80);
        for (int x = l + 26; x < l + 80; ++x) accent = accent || (s.at(x, y).b > s.at(x, y).r + 120);
    }
    EXPECT_TRUE(success) << kind << ": no \"OK\" in the success colour";
    EXPECT_TRUE(accent) << kind << ": no job kind in the accent colour";
}

TEST_F(BarsWindow, JobQueueShowsAFinishedExtraction) {
    if (!have_tool("zip")) GTEST_SKIP() << "no zip";
    write_file(x->scratch() / "src" / "a.txt", "a");
    ASSERT_EQ(run({"zip", "-q", (x->scratch() / "a.zip").native(), "a.txt"}, x->scratch() / "src").status, 0);
    ASSERT_NO_FATAL_FAILURE(start({(x->scratch() / "a.zip").native(), (x->scratch() / "out").native()}));
    ASSERT_TRUE(wait_for_screen(*x, [&](const Screenshot&) { return fs::exists(x->scratch() / "out" / "a.txt"); }));
    Xvfb::settle();
    x->click(l() + 1000 - 12 - 30, t() + 626);  // "Show Jobs"
    auto shot = wait_for_screen(*x, [&](const Screenshot& s) { return at(s, 5, 480) == kCard; }, 5s);
    ASSERT_TRUE(shot) << "the job queue did not open\n" << app->output();
    EXPECT_EQ(at(*shot, 5, 600), kCard) << "140 high, above the status bar";
    expect_finished_row(*shot, l(), t(), "Extract");
}

TEST_F(BarsWindow, TestArchiveOnADamagedArchiveReachesItsFailures) {
    ZipBuilder zip;
    zip.add({.name = "good.txt", .data = "fine", .method = 8});
    zip.add({.name = "bad.txt", .data = "damaged", .method = 8, .crc = 0x12345678});
    write_file(x->scratch() / "damaged.zip", zip.bytes());
    ASSERT_NO_FATAL_FAILURE(start({(x->scratch() / "damaged.zip").native()}));
    auto bar = titles();
    ASSERT_EQ(bar.size(), 5u);
    std::optional<Screenshot> shown;
    const auto icons = open_menu(bar[2], shown);
    ASSERT_EQ(icons.size(), 4u);
    // "Test Archive" is the third item; the rows are about 19 apart below the bar.
    int rows_seen = 0, test_row_y = -1;
    for (int y = t() + 28, in_row = 0; y < t() + 200 && test_row_y < 0; ++y) {
        bool has_ink = false;
        for (int xx = bar[2].x0; xx < bar[2].x0 + 40 && !has_ink; ++xx) has_ink = ink(shown->at(xx, y));
        if (has_ink && !in_row && ++rows_seen == 3) test_row_y = y + 5;
        in_row = has_ink;
    }
    ASSERT_GT(test_row_y, 0);
    x->click(bar[2].x0 + 30, test_row_y);
    Xvfb::settle(1000ms);
    x->click(l() + 1000 - 12 - 30, t() + 626);  // "Show Jobs"
    auto shot = wait_for_screen(*x, [&](const Screenshot& s) { return at(s, 5, 480) == kCard; }, 5s);
    ASSERT_TRUE(shot) << app->output();
    expect_finished_row(*shot, l(), t(), "Test");
    // The result view's disc in `error`: the test found the damaged entry.
    EXPECT_TRUE(close_to(at(*shot, 500, 148), {0xff, 0x3b, 0x30}, 10));
}

}  // namespace
}  // namespace korvan::test
