// One run of the application as a new user meets it, under Xvfb with real
// zenity dialogs and xdotool input: open an archive through the Open dialog,
// browse and search it, preview a picture (zoomed too) and a text, copy an
// entry out with F5, delete one and apply it, test the archive, extract it,
// build a new archive from two files, and quit with an edit left unsaved.
// What happened is read from the files on disk (7zz, diff) and the screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui_support/image_fixtures.hpp"
#include "lib/engine.hpp"
#include "window/entry_list_screen.hpp"
#include "window/window_twin.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

constexpr Pixel kApplyFill{200, 80, 80};
constexpr int kPictureWidth = 64, kPictureHeight = 48;

// The share of dark pixels in the box (window coordinates).
double ink_share(const Screenshot& s, int x0, int y0, int x1, int y1) {
    int dark = 0, all = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x, ++all) {
            const Pixel p = s.at(x, y);
            dark += std::max({p.r, p.g, p.b}) < 110;
        }
    }
    return all == 0 ? 0.0 : static_cast<double>(dark) / all;
}

struct Walkthrough : WindowFixture {
    fs::path sources, archive;

    void SetUp() override {
        WindowFixture::SetUp();
        if (IsSkipped()) return;
        for (const char* tool : {"zip", "7zz", "zenity", "diff"}) {
            if (!have_tool(tool)) GTEST_SKIP() << "no " << tool;
        }
        // The archive's root: "..", notes/, old.txt, picture.png, readme.txt.
        sources = x->scratch() / "sources";
        std::string readme = "Read me first.\n";
        for (int line = 0; line < 12; ++line) readme += std::string(48, '#') + "\n";  // ink to find on screen
        write_file(sources / "readme.txt", readme);
        write_file(sources / "old.txt", "An entry to delete.\n");
        write_file(sources / "picture.png", png_bytes(kPictureWidth, kPictureHeight));
        write_file(sources / "notes" / "plan.txt", std::string(4000, 'p'));
        write_file(sources / "notes" / "todo.txt", "- walk through every screen\n");
        archive = x->scratch() / "sample.zip";
        ASSERT_EQ(run({"zip", "-q", "-r", "-X", archive.native(), "."}, sources).status, 0);
    }

    void click(const probe::Rect& place) const {
        x->click(l() + static_cast<int>(place.center().x), t() + static_cast<int>(place.center().y));
        Xvfb::settle();
    }
    void click_row(int row) const {
        x->click(l() + kNameLeft + 20, t() + row_centre(row));
        Xvfb::settle(300ms);
    }
    // Ctrl held over frames of its own: a key pressed and let go between two
    // frames still counts, a modifier does not.
    void select_all_and_delete() const {
        x->run_here({"xdotool", "keydown", "ctrl"});
        Xvfb::settle(200ms);
        x->key("a");
        Xvfb::settle(200ms);
        x->run_here({"xdotool", "keyup", "ctrl"});
        Xvfb::settle(200ms);
        x->key("Delete");
    }
    void move_away() const { x->move(l() + 600, t() + 626); }  // the status bar's empty middle

    void choose_menu(std::string_view title, std::string_view item) const {
        KorvanApp twin = twin_app();
        click(place_in(twin, "menu." + std::string(title)));
        click(menu_item_place(title, item));
    }

    bool shows_rows(int rows, std::chrono::milliseconds limit = 10s) const {
        return wait_for_screen(*x, [&](const Screenshot& s) { return rows_with_text(s, *app) == rows; }, limit)
            .has_value();
    }
    bool shows_drop_zone() const {
        return wait_for_screen(*x, [&](const Screenshot& s) {
                   return longest_run(s, l() + 330, t() + 81, t() + 612, kDropBg) >= 90;
               }).has_value();
    }
    // The status disc in `success`, centred across the window.
    bool shows_success(std::chrono::milliseconds limit = 20s) const {
        return wait_for_screen(*x, [&](const Screenshot& s) {
                   return longest_run(s, l() + 500, t() + 81, t() + 612, kSuccess) >= 20;
               }, limit).has_value();
    }

    // The Open dialog: the archive's path typed into zenity, then its root of `rows` rows.
    void open_in_dialog(int rows) const {
        ASSERT_TRUE(focus_zenity(*x)) << "no open dialog\n" << app->output();
        choose_path(*x, archive);
        ASSERT_TRUE(wait_zenity_gone(*x)) << "the open dialog stays";
        move_away();
        ASSERT_TRUE(shows_rows(rows)) << "the root is not shown\n" << app->output();
    }

    // F8 on the row, then the bar's "Apply" button in its own red.
    void mark_for_deletion(int row) const {
        click_row(row);
        x->key("F8");
        move_away();
        KorvanApp twin = twin_app();
        twin.state = state::Browsing{.pending_edits = {ZipEditDelete{0}}};
        const probe::Rect apply = place_in(twin, "fkey.apply");
        const int ax = l() + static_cast<int>(apply.min.x) + 3, ay = t() + static_cast<int>(apply.center().y);
        ASSERT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) { return close_to(s.at(ax, ay), kApplyFill, 8); }))
            << "no Apply button\n" << app->output();
    }

    // A twin browsing the archive with `preview` shown in the right-hand pane.
    static KorvanApp previewing(PreviewState preview) {
        KorvanApp twin = twin_app();
        twin.state = state::Browsing{};
        twin.preview = std::move(preview);
        twin.preview_visible = true;
        return twin;
    }

    // The picture drawn in `rect`: the ramp's teal left and salmon right, a
    // tenth in from each side, on its middle row.
    bool shows_picture(const Screenshot& s, const probe::Rect& rect) const {
        const int y = t() + static_cast<int>(rect.center().y);
        const int left = l() + static_cast<int>(rect.min.x + rect.width() / 10);
        const int right = l() + static_cast<int>(rect.max.x - rect.width() / 10);
        return close_to(s.at(left, y), Pixel{25, 128, 128}, 24) && close_to(s.at(right, y), Pixel{230, 128, 128}, 24);
    }

    std::string listing() const { return run({"7zz", "l", "-slt", archive.native()}).output; }
};

bool lists(const std::string& listing, const std::string& path) {
    return listing.find("\nPath = " + path + "\n") != std::string::npos;
}

TEST_F(Walkthrough, EveryScreenInOneRun) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(shows_drop_zone()) << app->output();

    // The drop zone's "Open Archive..." and the Open dialog.
    {
        KorvanApp twin = twin_app();
        click(place_in(twin, "drop.open0"));
    }
    ASSERT_NO_FATAL_FAILURE(open_in_dialog(5));

    // Into notes/ ("..", plan.txt, todo.txt); the search field finds todo.txt
    // across the archive (beside the parent row); cleared, the folder is back
    // (by Delete: Backspace is also the list's key for the folder above); its
    // parent row leads up.
    click_row(1);
    x->key("Return");
    move_away();
    ASSERT_TRUE(shows_rows(3)) << app->output();
    {
        KorvanApp twin = twin_app();
        twin.state = state::Browsing{};
        click(place_in(twin, "toolbar.search"));
    }
    x->type("todo");
    move_away();
    EXPECT_TRUE(shows_rows(2)) << "the search did not narrow the list";
    select_all_and_delete();
    EXPECT_TRUE(shows_rows(3)) << "the cleared search did not bring the folder back";
    click_row(0);
    move_away();
    ASSERT_TRUE(shows_rows(5)) << app->output();

    // The picture's preview in the right-hand pane; a click on it opens the
    // zoom view over the window, Escape closes it.
    click_row(3);
    move_away();
    PreviewState image_shown;
    image_shown.image = ImagePreview{{}, "picture.png", 0, kPictureWidth, kPictureHeight};
    KorvanApp image_twin = previewing(std::move(image_shown));
    const probe::Rect picture = place_in(image_twin, "preview.image");
    ASSERT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) { return shows_picture(s, picture); }))
        << "no picture preview\n" << app->output();
    click(picture);
    image_twin.preview.zoom_open = true;
    const probe::Rect zoomed = place_in(image_twin, "zoom.image");
    // The dark backdrop (20 at alpha 240) over the light list.
    const auto backdrop = [&](const Screenshot& s) { return close_to(s.at(l() + 4, t() + 300), {34, 34, 34}, 8); };
    EXPECT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) { return shows_picture(s, zoomed) && backdrop(s); }))
        << "no zoom view";
    x->key("Escape");
    EXPECT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) { return shows_picture(s, picture) && !backdrop(s); }))
        << "the zoom view stayed";

    // The text preview of readme.txt; F5 copies it into the right-hand
    // pane's folder (the home folder), byte for byte.
    click_row(4);
    move_away();
    PreviewState text_shown;
    text_shown.text = TextPreview{read_file(sources / "readme.txt"), "readme.txt", 0};
    KorvanApp text_twin = previewing(std::move(text_shown));
    const probe::Rect text = place_in(text_twin, "preview.text");
    // The lines of '#' fill the field's top left; the field is light below them.
    const int tx = l() + static_cast<int>(text.min.x), ty = t() + static_cast<int>(text.min.y);
    EXPECT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) {
        return ink_share(s, tx + 10, ty + 30, tx + 200, ty + 120) > 0.15 &&
               ink_share(s, tx + 10, ty + 300, tx + 200, ty + 340) == 0.0;
    })) << "no text preview\n" << app->output();
    x->key("F5");
    const fs::path copied = x->scratch() / "home" / "readme.txt";
    EXPECT_TRUE(wait_for_screen(*x, [&](const Screenshot&) { return fs::exists(copied); })) << app->output();
    Xvfb::settle();
    EXPECT_EQ(read_file(copied), read_file(sources / "readme.txt"));

    // F8 on old.txt, then "Apply": the archive on disk no longer holds it, the rest is intact.
    ASSERT_NO_FATAL_FAILURE(mark_for_deletion(2));
    {
        KorvanApp twin = twin_app();
        twin.state = state::Browsing{.pending_edits = {ZipEditDelete{0}}};
        click(place_in(twin, "fkey.apply"));
    }
    move_away();
    ASSERT_TRUE(wait_for_screen(*x, [&](const Screenshot&) { return !lists(listing(), "old.txt"); }))
        << app->output();
    EXPECT_TRUE(shows_rows(4)) << "the list was not read again after the edit";
    const std::string after_delete = listing();
    for (const char* kept : {"readme.txt", "picture.png", "notes/plan.txt", "notes/todo.txt"}) {
        EXPECT_TRUE(lists(after_delete, kept)) << kept << " went too\n" << after_delete;
    }
    const CommandResult intact = run({"7zz", "t", archive.native()});
    EXPECT_EQ(intact.status, 0) << intact.output;
    fs::remove(sources / "old.txt");

    // Archive → Test Archive → the test results → Done, back at the archive.
    choose_menu("Archive", "✓ Test Archive");
    ASSERT_TRUE(shows_success()) << "no test results\n" << app->output();
    {
        Progress counted{0};
        auto tested = test_zip_archive(archive, counted);
        ASSERT_TRUE(tested);
        KorvanApp twin = twin_app();
        twin.state = state::TestDone{*tested};
        twin.archive_name = "sample.zip";
        click(place_in(twin, "test.done0"));
    }
    move_away();
    ASSERT_TRUE(shows_rows(4)) << "Done did not lead back to the archive\n" << app->output();

    // Archive → Extract...: the folder beside the archive holds what the
    // sources hold, byte for byte; Done leads to the drop zone.
    choose_menu("Archive", "⇩ Extract...");
    ASSERT_TRUE(shows_success()) << "no extraction result\n" << app->output();
    const CommandResult same = run({"diff", "-r", sources.native(), (x->scratch() / "sample").native()});
    EXPECT_EQ(same.status, 0) << same.output;
    {
        KorvanApp twin = twin_app();
        twin.state = state::ExtractDone{0.01};
        twin.archive_name = "sample.zip";
        twin.archive_path = archive;
        twin.extract_dest = x->scratch() / "sample";
        twin.total_files = 4;
        click(place_in(twin, "done.button1"));
    }
    ASSERT_TRUE(shows_drop_zone()) << app->output();

    // File → New Archive... with two files and "Zstd Best" → Create → Done.
    const fs::path pair = x->scratch() / "pair";
    write_file(pair / "first.txt", std::string(20000, 'f'));
    write_file(pair / "second.txt", "the second file\n");
    const FormPlaces form = compress_form_places({pair / "first.txt", pair / "second.txt"}, 4);
    choose_menu("File", "✚ New Archive...");
    ASSERT_TRUE(focus_zenity(*x)) << "no question\n" << app->output();
    x->key("Return");  // the first button: "Files"
    Xvfb::settle(1000ms);
    ASSERT_TRUE(focus_zenity(*x)) << "no chooser";
    choose_path(*x, pair / "");  // into the folder,
    Xvfb::settle(1000ms);
    x->key("ctrl+a");  // both files
    Xvfb::settle(300ms);
    x->key("Return");
    ASSERT_TRUE(wait_zenity_gone(*x)) << "the chooser stays";
    const int card_x = l() + static_cast<int>(form.input_card.center().x);
    const int card_y = t() + static_cast<int>(form.input_card.center().y) + 12;
    ASSERT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) {
        return close_to(s.at(card_x, card_y), Pixel{0xff, 0xff, 0xff}, 1);
    })) << "no compression form\n" << app->output();
    click(form.preset);
    click(form.preset_item);
    x->move(l() + 500, t() + 400);
    for (int step = 0; step < kFormWheelSteps; ++step) x->click(l() + 500, t() + 400, 5);
    Xvfb::settle();
    click(form.create);
    ASSERT_TRUE(shows_success()) << "no done view\n" << app->output();
    const fs::path made = pair / "pair.zip";
    const CommandResult made_test = run({"7zz", "t", made.native()});
    EXPECT_EQ(made_test.status, 0) << made_test.output;
    EXPECT_NE(made_test.output.find("Files: 2"), std::string::npos) << made_test.output;
    const std::string made_listing = run({"7zz", "l", "-slt", made.native()}).output;
    EXPECT_NE(made_listing.find("Method = zstd"), std::string::npos) << made_listing;
    {
        KorvanApp twin = twin_app();
        twin.state = state::CompressDone{CompressResult{{}, 2, 20016, 100, 0.01, CompressMethod::Zstd}};
        twin.archive_name = "pair.zip";
        click(place_in(twin, "compress_done.button0"));
    }
    ASSERT_TRUE(shows_drop_zone()) << app->output();

    // File → Open Archive..., an edit left queued, then File → Quit →
    // "Unsaved Changes" → "Discard": the process ends with status 0 and the
    // archive is as it was.
    choose_menu("File", "📂 Open Archive...");
    ASSERT_NO_FATAL_FAILURE(open_in_dialog(4));
    const std::string before_quit = read_file(archive);
    ASSERT_NO_FATAL_FAILURE(mark_for_deletion(3));
    choose_menu("File", "❌ Quit");
    Xvfb::settle(1000ms);
    ASSERT_TRUE(app->process().running()) << "Quit did not ask about the queued edit";
    {
        KorvanApp twin = twin_app();
        twin.state = state::Browsing{.pending_edits = {ZipEditDelete{0}}};
        twin.show_unsaved_dialog = true;
        twin.pending_close = close_action::Quit{};
        click(place_in(twin, "unsaved.discard"));
    }
    EXPECT_EQ(app->process().wait_exit(10s), 0) << app->output();
    EXPECT_EQ(read_file(archive), before_quit);
}

}  // namespace
}  // namespace korvan::test
