// The window as a user meets it: the drop zone and its hover look, a real
// XDND drop of an archive, extraction to its result view, and toasts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "gui/app.hpp"
#include "window/window_harness.hpp"
#include "window/window_twin.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

constexpr Pixel kWindowBg{0xf6, 0xf6, 0xf6};
constexpr Pixel kBarBg{0xec, 0xec, 0xec};
constexpr Pixel kDropBgHover{0xe6, 0xeb, 0xf8};
constexpr Pixel kAccent{0x00, 0x7a, 0xff};

// A drag from the test's own XDND source, running while the test looks.
std::unique_ptr<Child> start_drag(const Xvfb& x, const AppWindow& app, int hold_ms, const char* mode,
                                  const std::vector<fs::path>& files) {
    std::vector<std::string> argv{(fs::path(KORVAN_BINARY_DIR) / "korvan_xdnd_drag_source").native(),
                                  app.window_id(),
                                  std::to_string(app.left() + 500),
                                  std::to_string(app.top() + 360),
                                  std::to_string(hold_ms),
                                  mode};
    for (const auto& file : files) argv.push_back(file.native());
    return std::make_unique<Child>(argv, std::vector<std::string>{"DISPLAY=" + x.display()},
                                   x.scratch() / "drag.out");
}

struct WindowFlow : WindowFixture {
    void SetUp() override {
        WindowFixture::SetUp();
        if (!IsSkipped()) start();
    }

    // A 380-wide drop box spans x 310..690: its fill down the column at x 330.
    int drop_box_run(const Screenshot& shot, Pixel fill) const {
        return longest_run(shot, l() + 330, t() + 81, t() + 612, fill);
    }

    fs::path make_zip(const std::string& name, const std::string& entry) {
        const fs::path folder = x->scratch() / (name + ".src");
        write_file(folder / entry, "contents of " + entry + "\n");
        const CommandResult made = run({"zip", "-q", "-r", (x->scratch() / name).native(), entry}, folder);
        EXPECT_EQ(made.status, 0) << made.output;
        return x->scratch() / name;
    }
};

TEST_F(WindowFlow, DropBoxTakesTheHoverLookWhileFilesAreDragged) {
    auto idle = x->screenshot();
    ASSERT_TRUE(idle);
    EXPECT_GE(drop_box_run(*idle, kDropBg), 90);

    auto drag = start_drag(*x, *app, 2500, "leave", {x->scratch() / "some.zip"});
    auto hovered = wait_for_screen(*x, [&](const Screenshot& s) { return drop_box_run(s, kDropBgHover) >= 90; });
    ASSERT_TRUE(hovered) << "no hover look while dragging";
    // The 2-point outline in the accent colour on the box's left edge.
    bool outline = false;
    for (int dx = 308; dx <= 313; ++dx) outline = outline || close_to(hovered->at(l() + dx, t() + 363), kAccent, 40);
    EXPECT_TRUE(outline);
    EXPECT_EQ(drag->wait_exit(10s), 0);

    auto after = wait_for_screen(*x, [&](const Screenshot& s) { return drop_box_run(s, kDropBg) >= 90; }, 5s);
    EXPECT_TRUE(after) << "the hover look stayed after the drag left";
}

TEST_F(WindowFlow, DroppedArchiveOpens) {
    if (!have_tool("zip")) GTEST_SKIP() << "no zip";
    const fs::path zip = make_zip("one.zip", "a.txt");
    auto drag = start_drag(*x, *app, 100, "drop", {zip});
    EXPECT_EQ(drag->wait_exit(10s), 0);
    // Browsing adds the function-key bar above the status bar.
    auto browsing = wait_for_screen(*x, [&](const Screenshot& s) {
        return close_to(s.at(l() + 2, t() + 598), kBarBg, 2) && drop_box_run(s, kDropBg) < 20;
    });
    EXPECT_TRUE(browsing) << app->output();
}

TEST_F(WindowFlow, DroppedArchivesAreExtractedToTheResultView) {
    if (!have_tool("zip")) GTEST_SKIP() << "no zip";
    const fs::path first = make_zip("first.zip", "one.txt");
    const fs::path second = make_zip("second.zip", "two.txt");
    auto drag = start_drag(*x, *app, 100, "drop", {first, second});
    EXPECT_EQ(drag->wait_exit(10s), 0);
    // The result view's disc in `success`, centred across the window.
    auto done = wait_for_screen(*x, [&](const Screenshot& s) {
        return longest_run(s, l() + 500, t() + 81, t() + 612, kSuccess) >= 20;
    });
    ASSERT_TRUE(done) << app->output();
    EXPECT_EQ(read_file(x->scratch() / "first" / "one.txt"), "contents of one.txt\n");
    EXPECT_EQ(read_file(x->scratch() / "second" / "two.txt"), "contents of two.txt\n");
}

TEST_F(WindowFlow, OpenArchiveButtonOpensTheChosenArchive) {
    if (!have_tool("zip")) GTEST_SKIP() << "no zip";
    if (!have_tool("zenity")) GTEST_SKIP() << "no zenity";
    const fs::path zip = make_zip("chosen.zip", "a.txt");
    x->click(l() + 500, t() + 448);  // "Open Archive..."
    ASSERT_TRUE(focus_zenity(*x)) << "no open dialog";
    choose_path(*x, zip);
    auto browsing = wait_for_screen(*x, [&](const Screenshot& s) {
        return close_to(s.at(l() + 2, t() + 598), kBarBg, 2) && drop_box_run(s, kDropBg) < 20;
    });
    EXPECT_TRUE(browsing) << app->output();
}

TEST_F(WindowFlow, CompressButtonAsksFilesOrFoldersThenChooses) {
    if (!have_tool("zenity")) GTEST_SKIP() << "no zenity";
    write_file(x->scratch() / "notes.txt", "notes");
    x->click(l() + 414, t() + 488);  // "Compress..."
    ASSERT_TRUE(focus_zenity(*x)) << "no question";
    x->key("Return");  // the first button: "Files"
    Xvfb::settle(1000ms);
    ASSERT_TRUE(focus_zenity(*x)) << "no chooser";
    choose_path(*x, x->scratch() / "notes.txt");
    // The compression form replaces the drop zone; no archive is browsed.
    auto form = wait_for_screen(*x, [&](const Screenshot& s) {
        return drop_box_run(s, kDropBg) < 20 && !close_to(s.at(l() + 2, t() + 598), kBarBg, 2);
    });
    EXPECT_TRUE(form) << app->output();
}

// The icon of the error toast, cut out as a mask of its accent-coloured pixels.
struct Mask {
    int width = 0, height = 0;
    std::vector<bool> on;
    bool at(int x, int y) const { return on[static_cast<std::size_t>(y * width + x)]; }
};

bool toast_accent(Pixel p) { return p.r > 150 && p.g < 130 && p.b < 130; }

// The toast's card: its right edge 16 left of the window's, its top 60 below.
std::optional<Mask> error_icon(const Screenshot& shot, int l, int t) {
    const int right = l + 1000 - 16, top = t + 60;
    // The card's left border: the leftmost accent pixel on the row through the card's middle.
    int left = -1;
    for (int x = l + 500; x < right; ++x) {
        if (toast_accent(shot.at(x, top + 16))) {
            left = x;
            break;
        }
    }
    if (left < 0) return std::nullopt;
    // The icon sits 12 inside the card; look clear of the rounded corners and the text.
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    for (int y = top + 3; y < top + 31; ++y) {
        for (int x = left + 8; x < left + 28; ++x) {
            if (!toast_accent(shot.at(x, y))) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return std::nullopt;
    Mask mask{x1 - x0 + 1, y1 - y0 + 1, {}};
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) mask.on.push_back(toast_accent(shot.at(x, y)));
    }
    return mask;
}

// Share of pixels that differ from the mirrored mask.
double asymmetry(const Mask& m, bool left_right) {
    int differ = 0;
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            const bool mirrored = left_right ? m.at(m.width - 1 - x, y) : m.at(x, m.height - 1 - y);
            differ += m.at(x, y) != mirrored;
        }
    }
    return static_cast<double>(differ) / (m.width * m.height);
}

TEST_F(WindowFlow, ErrorToastAtTheTopRightDrawsItsCrossGlyph) {
    write_file(x->scratch() / "broken.zip", std::string("PK\x03\x04", 4) + std::string(200, 'x'));
    auto drag = start_drag(*x, *app, 100, "drop", {x->scratch() / "broken.zip"});
    EXPECT_EQ(drag->wait_exit(10s), 0);
    std::optional<Mask> icon;
    auto shot = wait_for_screen(*x, [&](const Screenshot& s) {
        icon = error_icon(s, l(), t());
        return icon.has_value() && icon->width >= 8;
    });
    ASSERT_TRUE(shot) << "no error toast at the top right\n" << app->output();
    // Past the 0.3 s fade-in, the card is at full opacity.
    std::this_thread::sleep_for(600ms);
    shot = x->screenshot();
    ASSERT_TRUE(shot);
    icon = error_icon(*shot, l(), t());
    ASSERT_TRUE(icon);
    // The card's dark red fill (60, 20, 20 at alpha 220) just inside its right edge.
    const Pixel fill = shot->at(l() + 1000 - 16 - 6, t() + 60 + 16);
    EXPECT_TRUE(fill.r > 60 && fill.r < 110 && fill.g < 80 && fill.r > fill.g + 20)
        << int(fill.r) << "," << int(fill.g) << "," << int(fill.b);
    // "✖" is symmetric both ways and crossed at its centre; "?" and "�" are not.
    EXPECT_LT(asymmetry(*icon, true), 0.15);
    EXPECT_LT(asymmetry(*icon, false), 0.15);
    EXPECT_TRUE(icon->at(icon->width / 2, icon->height / 2));
}

// The band of the done view's statistics line (its place does not depend on the numbers).
probe::Rect done_stats_line() {
    KorvanApp app = twin_app();
    app.state = state::CompressDone{CompressResult{{}, 2, 5016, 400, 0.01, CompressMethod::Deflate}};
    app.archive_name = "docs.zip";
    return place_in(app, "compress_done.stats");
}

TEST_F(WindowFlow, DroppedFilesAreCompressedIntoAnEncryptedArchive) {
    if (!have_tool("7zz")) GTEST_SKIP() << "no 7zz";
    const fs::path folder = x->scratch() / "docs";
    const std::vector<fs::path> files{folder / "one.txt", folder / "two.txt"};
    write_file(files[0], std::string(5000, 'a'));
    write_file(files[1], "the second file\n");
    const FormPlaces layout = compress_form_places(files, 6);  // "Encrypted (AES-256 + Deflate)"
    const auto at = [&](const probe::Rect& r) { return std::pair{l() + int(r.center().x), t() + int(r.center().y)}; };

    auto drag = start_drag(*x, *app, 100, "drop", files);
    EXPECT_EQ(drag->wait_exit(10s), 0);
    const auto [card_x, card_y] = at(layout.input_card);
    ASSERT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) {
        return close_to(s.at(card_x, card_y + 12), Pixel{0xff, 0xff, 0xff}, 1);
    })) << "no compression form\n" << app->output();

    for (const probe::Rect* target : {&layout.preset, &layout.preset_item, &layout.password}) {
        const auto [cx, cy] = at(*target);
        x->click(cx, cy);
        Xvfb::settle();
    }
    const std::string password = "Korvan-pass-42";
    x->type(password);
    Xvfb::settle();
    x->move(l() + 500, t() + 400);
    for (int step = 0; step < kFormWheelSteps; ++step) x->click(l() + 500, t() + 400, 5);
    Xvfb::settle();
    const auto [create_x, create_y] = at(layout.create);
    x->click(create_x, create_y);

    auto done = wait_for_screen(*x, [&](const Screenshot& s) {
        return longest_run(s, l() + 500, t() + 81, t() + 612, kSuccess) >= 20;
    }, 20s);
    ASSERT_TRUE(done) << "no done view\n" << app->output();
    const fs::path archive = folder / "docs.zip";
    ASSERT_TRUE(fs::exists(archive));
    const CommandResult good = run({"7zz", "t", "-p" + password, archive.native()});
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_NE(good.output.find("Files: 2"), std::string::npos) << good.output;
    EXPECT_NE(run({"7zz", "t", "-pwrong", archive.native()}).status, 0);
    const CommandResult listing = run({"7zz", "l", "-slt", "-p" + password, archive.native()});
    EXPECT_NE(listing.output.find("AES-256"), std::string::npos) << listing.output;
    // The statistics line: text in `text_secondary` across its band.
    const probe::Rect stats = done_stats_line();
    int inked = 0;
    for (int y = int(stats.min.y); y < int(stats.max.y); ++y) {
        for (int dx = int(stats.min.x); dx < int(stats.max.x); ++dx) {
            inked += close_to(done->at(l() + dx, t() + y), Pixel{0x63, 0x63, 0x66}, 40);
        }
    }
    EXPECT_GT(inked, 100) << "no statistics drawn";
}

}  // namespace
}  // namespace korvan::test

namespace korvan::test {
namespace {

// Rows of the result view's archive-name line, found below the success disc.
std::optional<std::vector<Pixel>> name_line(const Xvfb& x, const AppWindow& app) {
    std::optional<std::vector<Pixel>> line;
    wait_for_screen(x, [&](const Screenshot& s) {
        int disc_bottom = -1;
        for (int y = app.top() + 81; y < app.top() + 612; ++y) {
            if (close_to(s.at(app.left() + 500, y), kSuccess, 2)) disc_bottom = y;
        }
        if (disc_bottom < 0) return false;
        std::vector<Pixel> pixels;
        for (int y = disc_bottom + 38; y < disc_bottom + 62; ++y) {
            for (int x = app.left() + 250; x < app.left() + 750; ++x) pixels.push_back(s.at(x, y));
        }
        line = std::move(pixels);
        return true;
    });
    return line;
}

TEST(WindowGlyphs, ArchiveNameWithAnEmojiDrawsItsGlyph) {
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    if (!have_tool("zip")) GTEST_SKIP() << "no zip";
    write_file(x->scratch() / "src" / "a.txt", "a");
    // 📦 has a glyph in the atlas; 🎉 has none and is drawn as the replacement character.
    std::vector<std::vector<Pixel>> lines;
    for (const char* name : {"\xF0\x9F\x93\xA6 box.zip", "\xF0\x9F\x8E\x89 box.zip"}) {
        const fs::path zip = x->scratch() / name;
        ASSERT_EQ(run({"zip", "-q", zip.native(), "a.txt"}, x->scratch() / "src").status, 0);
        AppWindow app(*x, {zip.native(), (x->scratch() / "out").native()});
        ASSERT_TRUE(app.ok()) << app.output();
        auto line = name_line(*x, app);
        ASSERT_TRUE(line) << "no result view\n" << app.output();
        lines.push_back(std::move(*line));
    }
    EXPECT_EQ(read_file(x->scratch() / "out" / "a.txt"), "a");
    EXPECT_NE(lines[0], lines[1]) << "the emoji was drawn as the replacement character";
}

TEST(WindowGlyphs, HangulAndRareIdeographsInANameDrawTheirOwnGlyphs) {
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    if (!have_tool("zip")) GTEST_SKIP() << "no zip";
    write_file(x->scratch() / "src" / "a.txt", "a");
    // U+FDD0 is in no font and shows the replacement mark; each other name
    // would look the same were its first character missing from the atlas.
    const std::pair<const char*, const char*> names[] = {
        {"replacement mark", "\xEF\xB7\x90 box.zip"},
        {"Hangul", "\xED\x95\x9C box.zip"},                // 한
        {"rare ideograph U+9F98", "\xE9\xBE\x98 box.zip"},  // 龘
        {"Extension A U+3400", "\xE3\x90\x80 box.zip"},
    };
    std::vector<std::vector<Pixel>> lines;
    for (const auto& [what, name] : names) {
        const fs::path zip = x->scratch() / name;
        ASSERT_EQ(run({"zip", "-q", zip.native(), "a.txt"}, x->scratch() / "src").status, 0);
        AppWindow app(*x, {zip.native(), (x->scratch() / what).native()});
        ASSERT_TRUE(app.ok()) << app.output();
        ASSERT_TRUE(name_line(*x, app)) << what << ": no result view\n" << app.output();
        // The glyph joins the atlas after the first frame that draws the name.
        Xvfb::settle();
        lines.push_back(*name_line(*x, app));
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NE(lines[i], lines[0]) << names[i].first << " was drawn as the replacement mark";
    }
}

}  // namespace
}  // namespace korvan::test
