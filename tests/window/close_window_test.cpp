// Leaving an archive with work in hand, in the real window: the window
// manager's close button with an edit queued, a quit while an addition is
// being written, and Test or Extract over a queued deletion. What happened is
// read from the process, the screen and the archive on disk.
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/engine.hpp"
#include "window/entry_list_screen.hpp"
#include "window/window_twin.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

constexpr Pixel kAccent{0x00, 0x7a, 0xff};

// The names the archive lists, in its order.
std::vector<std::string> listed_names(const fs::path& archive) {
    auto listed = list_entries(archive);
    if (!listed) return {"(not listed: " + listed.error().message() + ")"};
    std::vector<std::string> names;
    for (const EntryInfo& entry : listed->entries) names.emplace_back(entry.name);
    return names;
}

bool lists(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A twin browsing `archive` with one deletion queued and, when given, the
// "Unsaved Changes" window asking about `waiting`.
KorvanApp queued_twin(const fs::path& archive, std::optional<CloseAction> waiting = std::nullopt) {
    KorvanApp twin = twin_app();
    twin.state = state::Browsing{.pending_edits = {ZipEditDelete{0}}};
    twin.archive_path = archive;
    twin.archive_name = archive.filename().native();
    twin.show_unsaved_dialog = waiting.has_value();
    twin.pending_close = std::move(waiting);
    return twin;
}

// The archive of three small files, open in the window: "..", a.txt, b.txt, c.txt.
struct ClosingWindow : WindowFixture {
    fs::path archive;

    void SetUp() override {
        WindowFixture::SetUp();
        if (IsSkipped()) return;
        if (!have_tool("zip")) GTEST_SKIP() << "no zip";
        const fs::path sources = x->scratch() / "sources";
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(sources / name, std::string("file ") + name);
        archive = x->scratch() / "three.zip";
        ASSERT_EQ(run({"zip", "-q", "-X", archive.native(), "a.txt", "b.txt", "c.txt"}, sources).status, 0);
        start({archive.native()});
        ASSERT_TRUE(shows_rows(4)) << "the archive is not shown\n" << app->output();
    }

    void click(const probe::Rect& place) const {
        x->click(l() + static_cast<int>(place.center().x), t() + static_cast<int>(place.center().y));
        Xvfb::settle();
    }
    void move_away() const { x->move(l() + 600, t() + 626); }  // the status bar's empty middle

    bool shows_rows(int rows) const {
        return wait_for_screen(*x, [&](const Screenshot& s) { return rows_with_text(s, *app) == rows; }).has_value();
    }

    // F8 on a.txt: one deletion queued, the bar's Apply shown.
    void queue_deletion() const {
        x->click(l() + kNameLeft + 20, t() + row_centre(1));
        Xvfb::settle(300ms);
        x->key("F8");
        move_away();
        Xvfb::settle();
    }

    // Clicks `button` of the "Unsaved Changes" window asking about `waiting`.
    void answer(const CloseAction& waiting, std::string_view button) const {
        KorvanApp twin = queued_twin(archive, waiting);
        click(place_in(twin, button));
    }

    // The "Unsaved Changes" window about `waiting` stands: its primary button
    // (its width follows the label) in the accent colour at both ends.
    bool asks(const CloseAction& waiting) const {
        KorvanApp twin = queued_twin(archive, waiting);
        const probe::Rect apply = place_in(twin, "unsaved.apply_and_close");
        const int y = t() + static_cast<int>(apply.center().y);
        const int x0 = l() + static_cast<int>(apply.min.x) + 4, x1 = l() + static_cast<int>(apply.max.x) - 4;
        return wait_for_screen(*x, [&](const Screenshot& s) {
                   return close_to(s.at(x0, y), kAccent, 8) && close_to(s.at(x1, y), kAccent, 8);
               }, 5s).has_value();
    }
};

TEST_F(ClosingWindow, CloseButtonAsksAboutQueuedEditsAsQuitDoes) {
    queue_deletion();
    const std::string before = read_file(archive);
    ASSERT_TRUE(app->request_close());
    Xvfb::settle(1000ms);
    ASSERT_TRUE(app->process().running()) << "the close button ended the program over a queued edit\n"
                                          << app->output();
    EXPECT_TRUE(asks(close_action::Quit{})) << "no Unsaved Changes window";

    // "Cancel" keeps the window and the edit; a second close asks again, and "Discard" ends with 0.
    answer(close_action::Quit{}, "unsaved.cancel");
    ASSERT_TRUE(app->request_close());
    Xvfb::settle(1000ms);
    ASSERT_TRUE(app->process().running()) << app->output();
    EXPECT_TRUE(asks(close_action::Quit{})) << "no Unsaved Changes window the second time";
    answer(close_action::Quit{}, "unsaved.discard");
    EXPECT_EQ(app->process().wait_exit(10s), 0) << app->output();
    EXPECT_EQ(read_file(archive), before);
}

// Test and Extract list the archive again when they end: over a queued
// deletion they ask first, and "Apply & ..." writes it before the job runs.
TEST_F(ClosingWindow, TestAndExtractAskAboutQueuedEditsAndApplyThemFirst) {
    struct Case {
        const char* button;
        CloseAction waiting;
        fs::path extracted;  // empty for Test
    };
    const Case cases[] = {
        {"toolbar.test", close_action::TestArchive{}, {}},
        {"toolbar.extract", close_action::ExtractArchive{archive, std::nullopt}, x->scratch() / "three"},
        {"fkey.extract", close_action::ExtractArchive{archive, x->scratch() / "home"}, x->scratch() / "home"},
    };
    const std::string original = read_file(archive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        write_file(archive, original);
        app.reset();
        start({archive.native()});
        ASSERT_TRUE(shows_rows(4)) << app->output();
        queue_deletion();
        KorvanApp twin = queued_twin(archive);
        click(place_in(twin, c.button));
        move_away();
        ASSERT_TRUE(asks(c.waiting)) << "no question before the job\n" << app->output();
        EXPECT_TRUE(lists(listed_names(archive), "a.txt")) << "the job ran over the queued deletion";
        answer(c.waiting, "unsaved.apply_and_close");
        move_away();
        ASSERT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) {
            return longest_run(s, l() + 500, t() + 81, t() + 612, kSuccess) >= 20;
        }, 20s)) << "no result view\n" << app->output();
        const auto names = listed_names(archive);
        EXPECT_FALSE(lists(names, "a.txt")) << "the queued deletion was lost";
        EXPECT_TRUE(lists(names, "b.txt") && lists(names, "c.txt"));
        if (c.extracted.empty()) continue;
        EXPECT_FALSE(fs::exists(c.extracted / "a.txt"));
        EXPECT_EQ(read_file(c.extracted / "b.txt"), "file b.txt");
    }
}

// A quit while an added file of 1 GiB is being written waits for it, says
// so, and ends once the archive holds it.
TEST_F(ClosingWindow, QuitWhileAnAdditionIsWrittenWaitsForIt) {
    if (!have_tool("zenity")) GTEST_SKIP() << "no zenity";
    const fs::path big = x->scratch() / "big.bin";
    write_file(big, "");
    fs::resize_file(big, std::uintmax_t{1} << 30);  // sparse: quick to make, slow enough to compress
    x->key("F2");
    ASSERT_TRUE(focus_zenity(*x)) << "no question\n" << app->output();
    x->key("Return");  // the first button: "Files"
    Xvfb::settle(1000ms);
    ASSERT_TRUE(focus_zenity(*x)) << "no chooser";
    choose_path(*x, big);
    ASSERT_TRUE(wait_zenity_gone(*x)) << "the chooser stays";
    move_away();
    Xvfb::settle();
    KorvanApp queued = queued_twin(archive);
    click(place_in(queued, "fkey.apply"));
    ASSERT_TRUE(app->request_close());
    Xvfb::settle(1000ms);
    ASSERT_FALSE(lists(listed_names(archive), "big.bin")) << "the edit ended before the quit: make the file larger";
    ASSERT_TRUE(app->process().running()) << "the quit ended the edit unseen\n" << app->output();

    KorvanApp waiting = twin_app();
    waiting.state = state::Editing{};
    waiting.archive_name = "three.zip";
    waiting.quit_after_edit = true;
    const probe::Rect note = place_in(waiting, "job.note");
    const auto inked = [&](const Screenshot& s) {
        int ink = 0;
        for (int y = static_cast<int>(note.min.y); y < static_cast<int>(note.max.y); ++y) {
            for (int dx = static_cast<int>(note.min.x); dx < static_cast<int>(note.max.x); ++dx) {
                const Pixel p = s.at(l() + dx, t() + y);
                ink += std::max({p.r, p.g, p.b}) < 160;
            }
        }
        return ink > 20;
    };
    EXPECT_TRUE(wait_for_screen(*x, inked, 3s)) << "the view does not say that the quit waits";

    EXPECT_EQ(app->process().wait_exit(180s), 0) << app->output();
    auto listed = list_entries(archive);
    ASSERT_TRUE(listed) << listed.error().message();
    const auto added = std::find_if(listed->entries.begin(), listed->entries.end(),
                                    [](const EntryInfo& e) { return e.name == "big.bin"; });
    ASSERT_NE(added, listed->entries.end()) << "the applied addition was not made";
    EXPECT_EQ(added->size, std::uint64_t{1} << 30);
}

}  // namespace
}  // namespace korvan::test
