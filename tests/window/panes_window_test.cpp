// The two panes in the real window: the left pane switched to the folder
// holding the archive and back, the right pane moved into a folder by a
// double click, and F5 copying an entry into that folder.
#include <gtest/gtest.h>

#include "gui/core/fs_listing.hpp"
#include "window/entry_list_screen.hpp"
#include "window/window_twin.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

struct PanesWindow : WindowFixture {
    fs::path archive;

    void SetUp() override {
        WindowFixture::SetUp();
        if (IsSkipped()) return;
        if (!have_tool("zip")) GTEST_SKIP() << "no zip";
        const fs::path box = x->scratch() / "box";
        write_file(box / "src" / "a.txt", "the first entry\n");
        write_file(box / "src" / "b.txt", "the second entry\n");
        archive = box / "sample.zip";
        ASSERT_EQ(run({"zip", "-q", "-X", archive.native(), "a.txt", "b.txt"}, box / "src").status, 0);
        fs::create_directories(x->scratch() / "home" / "inbox");
        write_file(x->scratch() / "home" / "zz.txt", "a file beside the folder\n");
    }

    KorvanApp browsing_twin() const {
        KorvanApp twin = twin_app();
        twin.state = state::Browsing{};
        twin.archive_path = archive;
        return twin;
    }
    void click(const probe::Rect& place) const {
        x->click(l() + static_cast<int>(place.center().x), t() + static_cast<int>(place.center().y));
        Xvfb::settle();
    }
    bool shows_rows(int rows) const {
        return wait_for_screen(*x, [&](const Screenshot& s) { return rows_with_text(s, *app) == rows; }).has_value();
    }
    // The "▼ ZIP" switch is drawn in the accent colour (blue).
    bool shows_accent_in(const probe::Rect& place) const {
        return wait_for_screen(*x, [&](const Screenshot& s) {
                   for (int y = static_cast<int>(place.min.y); y < static_cast<int>(place.max.y); ++y) {
                       for (int px = static_cast<int>(place.min.x); px < static_cast<int>(place.max.x); ++px) {
                           const Pixel p = s.at(l() + px, t() + y);
                           if (p.b > p.r + 120) return true;
                       }
                   }
                   return false;
               }).has_value();
    }
};

TEST_F(PanesWindow, LeftPaneFolderAndBackThenF5IntoAFolderOfTheRightPane) {
    ASSERT_NO_FATAL_FAILURE(start({archive.native()}));
    ASSERT_TRUE(shows_rows(3)) << "no archive root\n" << app->output();  // "..", a.txt, b.txt

    // ".." beside the archive's name shows the folder holding it; "▼ ZIP" leads back.
    {
        KorvanApp twin = browsing_twin();
        click(place_in(twin, "left.to_folder"));
    }
    KorvanApp folder_twin = browsing_twin();
    folder_twin.left_pane_shows_fs = true;
    folder_twin.left_pane.current_dir = archive.parent_path();
    refresh_left_dir(folder_twin);
    const probe::Rect to_archive = place_in(folder_twin, "left.to_archive");
    ASSERT_TRUE(shows_accent_in(to_archive)) << "the left pane did not switch to its folder\n" << app->output();
    click(to_archive);
    x->move(l() + 750, t() + 300);
    ASSERT_TRUE(shows_rows(3)) << "the entries did not come back\n" << app->output();

    // The right pane starts in the home folder.
    KorvanApp target_twin = browsing_twin();
    target_twin.target_pane.current_dir = x->scratch() / "home";
    refresh_target_dir(target_twin);
    std::optional<std::size_t> inbox;
    for (std::size_t i = 0; i < target_twin.target_pane.entries.size(); ++i) {
        if (target_twin.target_pane.entries[i].name == "inbox") inbox = i;
    }
    ASSERT_TRUE(inbox) << "the twin's listing has no inbox";
    // A double click enters it.
    const probe::Rect row = place_in(target_twin, "fs.target.row" + std::to_string(*inbox));
    x->move(l() + static_cast<int>(row.center().x), t() + static_cast<int>(row.center().y));
    Xvfb::settle(200ms);  // hovered first: a press counts on the row under the pointer
    x->run_here({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    Xvfb::settle(600ms);

    // a.txt selected in the left pane, F5: the copy lands in inbox, byte for byte.
    x->click(l() + kNameLeft + 20, t() + row_centre(1));
    Xvfb::settle(300ms);
    x->key("F5");
    const fs::path copied = x->scratch() / "home" / "inbox" / "a.txt";
    EXPECT_TRUE(wait_for_screen(*x, [&](const Screenshot&) { return fs::exists(copied); })) << app->output();
    Xvfb::settle();
    EXPECT_EQ(read_file(copied), "the first entry\n");
    EXPECT_FALSE(fs::exists(x->scratch() / "home" / "a.txt")) << "copied into the home folder, not the one entered";

}

}  // namespace
}  // namespace korvan::test
