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
    // Where the target pane of `twin`, moved to `dir`, draws the row shown as `name`.
    static probe::Rect target_row_place(KorvanApp& twin, const fs::path& dir, const std::string& name) {
        twin.target_pane.current_dir = dir;
        refresh_target_dir(twin);
        const auto& rows = twin.target_pane.entries;
        const auto row = std::ranges::find(rows, name, &FsEntry::name);
        if (row == rows.end()) ADD_FAILURE() << "the twin's listing has no " << name;
        return place_in(twin, "fs.target.row" + std::to_string(row - rows.begin()));
    }
    void double_click(const probe::Rect& place) const {
        x->move(l() + static_cast<int>(place.center().x), t() + static_cast<int>(place.center().y));
        Xvfb::settle(200ms);  // hovered first: a press counts on the row under the pointer
        x->run_here({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
        Xvfb::settle(600ms);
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

    // The right pane starts in the home folder; a double click enters inbox.
    KorvanApp target_twin = browsing_twin();
    double_click(target_row_place(target_twin, x->scratch() / "home", "inbox"));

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

// The lines of the text preview's field, placed as a twin draws them.
struct TextLines {
    int left = 0, right = 0;
    float top = 0, line_height = 0;

    std::vector<Blob> blobs(const Screenshot& s, int line) const {
        const int y0 = static_cast<int>(top + line * line_height);
        return line_blobs(s, left, right, y0, y0 + static_cast<int>(line_height) + 1);
    }
};

// Screen places: the window at (x, y).
TextLines text_lines_at(KorvanApp& twin, const std::string& name, int x, int y) {
    twin.preview_visible = true;
    twin.preview.text = TextPreview{"", name, kNoEntryIndex};
    const probe::Rect text = place_in(twin, "preview.text");
    ImGuiStyle style;
    apply_start_style(style);
    // Inside the field's outline, a pixel before its text.
    return {x + static_cast<int>(text.min.x + style.FramePadding.x) - 1, x + static_cast<int>(text.max.x) - 2,
            y + text.min.y + style.FramePadding.y, font_at(12, FontFamily::Monospace)->FontSize};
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
    click(target_row_place(twin, home, "listed.zip"));
    x->move(l() + 200, t() + 300);

    const TextLines lines = text_lines_at(twin, "listed.zip", l(), t());
    // "📦 listed.zip  (…)", the rule, "", "Format: …", "", "  📁 docs/", "", "  📄 docs/a.txt  (…)", "  📄 🦀.txt  (…)"
    const auto blobs_of = [&](const Screenshot& s, int line) { return lines.blobs(s, line); };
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

// A folder and a text named in NFD, as files from macOS are: the folder opens
// with its file listed, and the text's preview shows its lines.
TEST_F(PanesWindow, AnNfdFolderOpensAndItsNfdTextPreviews) {
    const fs::path home = x->scratch() / "home";
    const std::string folder = "Re\xCC\x81sume\xCC\x81", text = "Cafe\xCC\x81 menu.txt";
    constexpr int kLines = 6;
    std::string content;
    for (int i = 0; i < kLines; ++i) content += "MMMMMMMMMMMMMMMMMMMM\n";
    write_file(home / folder / text, content);
    ASSERT_NO_FATAL_FAILURE(start({archive.native()}));
    ASSERT_TRUE(shows_rows(3)) << app->output();

    KorvanApp twin = browsing_twin();
    double_click(target_row_place(twin, home, "R\xC3\xA9sum\xC3\xA9"));

    twin.target_pane.current_dir = home / folder;
    refresh_target_dir(twin);
    ASSERT_EQ(twin.target_pane.entries.size(), 2u);
    const probe::Rect file_row = place_in(twin, "fs.target.row1");
    const auto name_has_ink = [&](const Screenshot& s) {
        for (int y = static_cast<int>(file_row.min.y); y < static_cast<int>(file_row.max.y); ++y) {
            for (int px = kNameLeft; px < kNameRight; ++px) {
                const Pixel p = s.at(l() + static_cast<int>(file_row.min.x) + px, t() + y);
                if (std::max({p.r, p.g, p.b}) < 120) return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(wait_for_screen(*x, name_has_ink)) << "the NFD folder opened empty\n" << app->output();

    click(file_row);
    x->move(l() + 200, t() + 300);
    const TextLines lines = text_lines_at(twin, twin.target_pane.entries[1].name, l(), t());
    // Every line of the text, from the field's left edge; an error message is
    // one line of its own elsewhere.
    const auto shows_text = [&](const Screenshot& s) {
        for (int line = 0; line < kLines; ++line) {
            const std::vector<Blob> blobs = lines.blobs(s, line);
            if (blobs.empty() || blobs.front().x0 > lines.left + 4) return false;
        }
        return true;
    };
    // A loaded machine may take seconds between the click and the preview's frame.
    EXPECT_TRUE(wait_for_screen(*x, shows_text, std::chrono::seconds(30))) << "no text preview\n" << app->output();
}

}  // namespace
}  // namespace korvan::test
