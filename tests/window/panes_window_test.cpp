// The two panes in the real window: the left pane switched to the folder
// holding the archive and back, the right pane moved into a folder by a
// double click, F5 copying an entry into that folder, and the listing
// preview of a ZIP in the right pane with its icons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "gui/core/fs_listing.hpp"
#include "gui/core/startup.hpp"
#include "gui/platform/fonts.hpp"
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

// The glyphs of one text line: runs of columns with ink, split by blank
// columns, each with the box its ink takes.
struct Blob {
    int x0, x1, y0, y1;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

// Any ink on the text field's white, the faint inside of an outlined glyph included.
bool faint_ink(Pixel p) { return std::min({p.r, p.g, p.b}) < 230; }

std::vector<Blob> line_blobs(const Screenshot& s, int x0, int x1, int y0, int y1) {
    std::vector<Blob> blobs;
    bool in_blob = false;
    for (int x = x0; x < x1; ++x) {
        int top = y1, bottom = y0 - 1;
        for (int y = y0; y < y1; ++y) {
            if (!faint_ink(s.at(x, y))) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        if (bottom < top) {
            in_blob = false;
            continue;
        }
        if (!in_blob) blobs.push_back({x, x, top, bottom});
        Blob& blob = blobs.back();
        blob.x1 = x;
        blob.y0 = std::min(blob.y0, top);
        blob.y1 = std::max(blob.y1, bottom);
        in_blob = true;
    }
    return blobs;
}

// The darkness a blob's glyph puts on the light field, summed over its box and
// a pixel around it: placement a fraction of a pixel apart spreads the same sum.
int ink(const Screenshot& s, const Blob& blob) {
    int sum = 0;
    for (int y = blob.y0 - 1; y <= blob.y1 + 1; ++y) {
        for (int x = blob.x0 - 1; x <= blob.x1 + 1; ++x) {
            const Pixel p = s.at(x, y);
            sum += 255 - std::min({p.r, p.g, p.b});
        }
    }
    return sum;
}

// Whether two blobs show the same glyph: boxes of one size (within a pixel of
// subpixel placement) holding the same ink.
bool same_glyph(const Screenshot& s, const Blob& a, const Blob& b) {
    if (std::abs(a.width() - b.width()) > 1 || std::abs(a.height() - b.height()) > 1) return false;
    const int ink_a = ink(s, a), ink_b = ink(s, b);
    return std::abs(ink_a - ink_b) * 10 <= std::max(ink_a, ink_b);
}

// The listing preview of a ZIP selected in the target pane draws its own
// icons, not replacement marks: each line's icon is told apart from the mark
// that an unknown emoji of a name still draws on the screen beside it.
TEST_F(PanesWindow, ListingPreviewDrawsItsIcons) {
    const fs::path home = x->scratch() / "home";
    const fs::path sources = x->scratch() / "listed";
    write_file(sources / "docs" / "a.txt", "a\n");
    write_file(sources / "\U0001F980.txt", "crab\n");  // not one of the texts' emoji: the replacement mark
    const fs::path listed = home / "listed.zip";
    ASSERT_EQ(run({"zip", "-q", "-r", "-X", listed.native(), "docs", "\U0001F980.txt"}, sources).status, 0);
    ASSERT_NO_FATAL_FAILURE(start({archive.native()}));
    ASSERT_TRUE(shows_rows(3)) << app->output();

    KorvanApp twin = browsing_twin();
    twin.target_pane.current_dir = home;
    refresh_target_dir(twin);
    std::optional<std::size_t> row;
    for (std::size_t i = 0; i < twin.target_pane.entries.size(); ++i) {
        if (twin.target_pane.entries[i].name == "listed.zip") row = i;
    }
    ASSERT_TRUE(row) << "the twin's listing has no listed.zip";
    click(place_in(twin, "fs.target.row" + std::to_string(*row)));
    x->move(l() + 200, t() + 300);

    twin.preview_visible = true;
    twin.preview.text = TextPreview{"", "listed.zip", kNoEntryIndex};
    const probe::Rect text = place_in(twin, "preview.text");
    ImGuiStyle style;
    apply_start_style(style);
    const float line_height = font_at(12, FontFamily::Monospace)->FontSize;
    // Inside the field's outline, a pixel before its text.
    const int left = l() + static_cast<int>(text.min.x + style.FramePadding.x) - 1;
    const int right = l() + static_cast<int>(text.max.x) - 2;
    const auto band = [&](int line) {
        const int top = t() + static_cast<int>(text.min.y + style.FramePadding.y + line * line_height);
        return std::pair{top, top + static_cast<int>(line_height) + 1};
    };
    // "📦 listed.zip  (…)", the rule, "", "Format: …", "", "  📁 docs/", "", "  📄 docs/a.txt  (…)", "  📄 🦀.txt  (…)"
    const auto blobs_of = [&](const Screenshot& s, int line) {
        const auto [top, bottom] = band(line);
        return line_blobs(s, left, right, top, bottom);
    };
    const auto shot = wait_for_screen(*x, [&](const Screenshot& s) { return blobs_of(s, 8).size() >= 3; });
    ASSERT_TRUE(shot) << "no listing preview\n" << app->output();
    const std::vector<Blob> crab_line = blobs_of(*shot, 8);
    const Blob& mark = crab_line[1];
    for (int line : {0, 5, 7, 8}) {
        const std::vector<Blob> blobs = blobs_of(*shot, line);
        ASSERT_FALSE(blobs.empty()) << "line " << line;
        EXPECT_FALSE(same_glyph(*shot, blobs[0], mark)) << "line " << line << " starts with the replacement mark";
    }
}

}  // namespace
}  // namespace korvan::test
