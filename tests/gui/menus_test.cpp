// The menu bar's commands with and without an open archive and queued edits,
// and the menus driven through headless frames.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/core/launchers.hpp"
#include "gui/platform/glyphs.hpp"
#include "gui/widgets/theme.hpp"
#include "gui/window/polling.hpp"
#include "gui/window/status_bar.hpp"
#include "gui/window/top_menu.hpp"
#include "gui_support/fake_platform.hpp"
#include "gui_support/headless_ui.hpp"
#include "jobs_harness.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::HeadlessUi;

// The three setups each command runs under: no archive, an archive being browsed with nothing
// queued, and the same archive with one queued delete.
enum class Opened { None, Archive, WithEdits };

// The fields a menu command may change.
struct Summary {
    std::size_t state = 0;
    std::optional<fs::path> archive_path;
    // The index of the pending_dialog alternative, left empty when no dialog is pending; close
    // below works the same way for pending_close.
    std::optional<std::size_t> dialog;
    std::optional<std::size_t> close;
    bool unsaved = false;
    std::vector<std::string> toasts;
    bool right_pane_focused = false;
    bool show_job_queue = false;
    bool dark_mode = false;
    // Kept apart from dark_mode, so a command that sets the flag without switching the palette, or
    // the reverse, shows up as a difference.
    bool dark_palette = false;
    std::vector<std::string> job_kinds;
    // The number of worker tasks the harness holds without running them, which is how a started
    // background job shows up here.
    std::size_t workers = 0;
    // The defaulted equality compares every field, so any field a command changes without being
    // expected to fails the comparison.
    friend bool operator==(const Summary&, const Summary&) = default;
};

// gtest prints this when EXPECT_EQ fails. It shows counts rather than the contents of toasts and
// jobs, and -1 for an empty dialog or close.
std::ostream& operator<<(std::ostream& out, const Summary& s) {
    out << "state " << s.state << " dialog " << (s.dialog ? int(*s.dialog) : -1) << " close "
        << (s.close ? int(*s.close) : -1) << " unsaved " << s.unsaved << " toasts " << s.toasts.size() << " right "
        << s.right_pane_focused << " queue " << s.show_job_queue << " dark " << s.dark_mode << s.dark_palette
        << " jobs " << s.job_kinds.size() << " workers " << s.workers;
    return out;
}

// Copies the fields a command may touch out of the harness's app. Each run takes one summary
// before the command, applies the expected change to it, and compares it with one taken after.
Summary summarize(const test::JobHarness& h) {
    const KorvanApp& app = h.app;
    Summary s;
    s.state = app.state.index();
    s.archive_path = app.archive_path;
    if (app.pending_dialog) s.dialog = app.pending_dialog->index();
    if (app.pending_close) s.close = app.pending_close->index();
    s.unsaved = app.show_unsaved_dialog;
    for (const Toast& t : app.toasts) s.toasts.push_back(t.message);
    s.right_pane_focused = app.right_pane_focused;
    s.show_job_queue = app.show_job_queue;
    s.dark_mode = app.dark_mode;
    // Compared by value, so any palette equal to dark_palette() counts as dark, whatever set it.
    s.dark_palette = app.palette == dark_palette();
    for (const JobRecord& j : app.jobs) s.job_kinds.push_back(j.kind);
    s.workers = h.queued.size();
    return s;
}

// Every setup leaves an earlier AddFiles dialog pending and focus on the right pane, so commands
// that replace the dialog or move focus show a change. With None it returns there, and the state
// stays as the harness built it.
void prepare(test::JobHarness& h, Opened setup) {
    h.app.pending_dialog = dialog::AddFiles{};  // an earlier request, dropped by a new one
    h.app.right_pane_focused = true;
    if (setup == Opened::None) return;
    state::Browsing browsing;
    browsing.entries = {test::file_entry("a.txt", 3, 3, 0)};
    // This single queued ZipEditDelete is what sends Save, Close, Quit, Extract and Test down
    // their ask-first branches.
    if (setup == Opened::WithEdits) browsing.pending_edits = {ZipEditDelete{0}};
    h.app.state = std::move(browsing);
    h.app.archive_path = "/data/photos.zip";
    h.app.archive_name = "photos.zip";
    h.app.total_files = 1;
}

// Indices into the app's state variant, so they hold only while its alternatives keep this order.
// kBrowsing is checked against a real listing further down.
constexpr std::size_t kDropZone = 0, kBrowsing = 2, kExtracting = 3, kTesting = 9, kEditing = 11;
// Indices into the pending_dialog variant: OpenArchive leaves 0, while NewArchive and AddItems
// both leave 1.
constexpr std::size_t kOpenArchives = 0, kCompressFiles = 1;
// Indices into the pending_close variant, which holds the action the unsaved-edits dialog waits to
// run.
constexpr std::size_t kQuit = 0, kCloseArchive = 2, kExtractArchive = 3, kTestArchive = 4;

TEST(MenuCommands, EachItemWithAndWithoutAnArchiveAndEdits) {
    HeadlessUi ui;  // the theme commands install visuals into this context
    struct Case {
        MenuCommand command;
        std::function<void(Opened, Summary&)> change;
    };
    // A job started over queued edits would list the archive again without them: it asks first.
    const auto job_on_archive = [](Opened setup, Summary& s, std::size_t running, const char* kind,
                                   std::size_t waiting) {
        if (setup == Opened::None) {
            s.toasts.push_back("No archive open");
            return;
        }
        // With queued edits nothing starts. The unsaved dialog is raised, and the job's own close
        // action (kExtractArchive or kTestArchive) waits in pending_close.
        if (setup == Opened::WithEdits) {
            s.unsaved = true;
            s.close = waiting;
            return;
        }
        // Otherwise the state moves to the running alternative, one job record of the given kind
        // is added, and one worker task is queued.
        s.state = running;
        s.job_kinds.push_back(kind);
        s.workers = 1;
    };
    // 16 commands, each run under 3 setups, give 48 runs in all.
    const Case cases[] = {
        {MenuCommand::Inert, [](Opened, Summary&) {}},
        {MenuCommand::OpenArchive, [](Opened, Summary& s) { s.dialog = kOpenArchives; }},
        {MenuCommand::NewArchive, [](Opened, Summary& s) { s.dialog = kCompressFiles; }},
        {MenuCommand::AddItems, [](Opened, Summary& s) { s.dialog = kCompressFiles; }},
        {MenuCommand::Save,
         [](Opened setup, Summary& s) {
             if (setup != Opened::WithEdits) return;  // nothing to save
             // Save over queued edits enters Editing and queues one worker, and the expectation
             // adds no job record for it.
             s.state = kEditing;
             s.workers = 1;
         }},
        {MenuCommand::CloseArchive,
         [](Opened setup, Summary& s) {
             // Closing over queued edits asks first, the same way the archive jobs do.
             if (setup == Opened::WithEdits) {
                 s.unsaved = true;
                 s.close = kCloseArchive;
                 return;
             }
             s.state = kDropZone;  // with no archive open too
             s.archive_path.reset();
         }},
        {MenuCommand::Quit,
         [](Opened setup, Summary& s) {
             // Without edits the window is asked to close, which is no field here.
             if (setup != Opened::WithEdits) return;
             // With edits, Quit raises the unsaved dialog and leaves kQuit waiting instead of
             // closing.
             s.unsaved = true;
             s.close = kQuit;
         }},
        {MenuCommand::Extract,
         [&](Opened setup, Summary& s) { job_on_archive(setup, s, kExtracting, "Extract", kExtractArchive); }},
        {MenuCommand::TestArchive,
         [&](Opened setup, Summary& s) { job_on_archive(setup, s, kTesting, "Test", kTestArchive); }},
        {MenuCommand::ArchiveInfo, [](Opened, Summary& s) { s.right_pane_focused = false; }},
        {MenuCommand::FocusArchivePane, [](Opened, Summary& s) { s.right_pane_focused = false; }},
        {MenuCommand::FocusFilesystemPane, [](Opened, Summary&) {}},  // already on the right
        {MenuCommand::ToggleJobQueue, [](Opened, Summary& s) { s.show_job_queue = true; }},
        {MenuCommand::ToggleTheme, [](Opened, Summary& s) { s.dark_mode = s.dark_palette = true; }},
        {MenuCommand::LightTheme, [](Opened, Summary&) {}},
        {MenuCommand::DarkTheme, [](Opened, Summary& s) { s.dark_mode = s.dark_palette = true; }},
    };
    // Each run gets a fresh JobHarness, so nothing carries over between commands or setups.
    for (const Case& c : cases) {
        for (Opened setup : {Opened::None, Opened::Archive, Opened::WithEdits}) {
            test::JobHarness h;
            prepare(h, setup);
            Summary expected = summarize(h);
            c.change(setup, expected);
            run_menu_command(h.app, c.command);
            // The streamed command and setup numbers name the failing run among the 48.
            EXPECT_EQ(summarize(h), expected) << "command " << int(c.command) << " setup " << int(setup);
        }
    }
}

// The destination drops only the last extension: "/data/set.tar.gz" becomes "/data/set.tar".
TEST(MenuCommands, ExtractGoesBesideTheArchive) {
    test::JobHarness h;
    prepare(h, Opened::Archive);
    h.app.archive_path = "/data/set.tar.gz";
    run_menu_command(h.app, MenuCommand::Extract);
    EXPECT_EQ(h.app.extract_dest, fs::path("/data/set.tar"));
}

// Only the red channel of the window background is compared, as a sign of which palette's visuals
// were written into ImGui's style.
TEST(MenuCommands, ThemeItemsSwitchPaletteAndVisuals) {
    HeadlessUi ui;
    KorvanApp app;
    const auto window_fill = [] { return ImGui::GetStyle().Colors[ImGuiCol_WindowBg]; };
    const ImVec4 light = to_vec4(light_palette().window_bg), dark = to_vec4(dark_palette().window_bg);
    // Starting from a default KorvanApp, the first toggle turns dark and the second turns light
    // again.
    run_menu_command(app, MenuCommand::ToggleTheme);
    EXPECT_TRUE(app.dark_mode);
    EXPECT_EQ(app.palette, dark_palette());
    EXPECT_EQ(window_fill().x, dark.x);
    run_menu_command(app, MenuCommand::ToggleTheme);
    EXPECT_FALSE(app.dark_mode);
    EXPECT_EQ(app.palette, light_palette());
    EXPECT_EQ(window_fill().x, light.x);
    // Light while light applies the light visuals again, whatever the style held.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = dark;
    run_menu_command(app, MenuCommand::LightTheme);
    EXPECT_EQ(window_fill().x, light.x);
    run_menu_command(app, MenuCommand::DarkTheme);
    EXPECT_EQ(window_fill().x, dark.x);
}

// Every text of the menus draws as glyphs: each character after the mapping
// has its own glyph at the menu's size, and no emoji is left unmapped.
TEST(MenuTexts, EveryCharacterHasAGlyph) {
    HeadlessUi ui;
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    for (const Menu& menu : top_menus()) {
        for (const MenuItem& item : menu.items) {
            // The glyph check runs on the mapped text, the text as actually drawn, not on
            // item.text.
            const std::string shown = display_text(item.text);
            EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos) << item.text;  // U+FFFD
            EXPECT_EQ(shown.find("\xEF\xB8\x8F"), std::string::npos) << item.text;  // U+FE0F
            // ImTextCharFromUtf8 returns how many bytes it consumed, which moves p along one code
            // point at a time.
            for (const char* p = shown.c_str(); *p != '\0';) {
                unsigned int c = 0;
                p += ImTextCharFromUtf8(&c, p, nullptr);
                // FindGlyphNoFallback returns null instead of the fallback glyph, so a missing
                // character fails here rather than drawing as a placeholder.
                EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << item.text << " U+" << std::hex << c;
            }
        }
    }
}

// The menu bar in its panel, as the frame driver draws it.
struct MenuBarFixture : ::testing::Test {
    HeadlessUi ui;
    test::FakePlatform os;  // dialogs left by a command open here
    test::JobHarness h;
    // Members are built in declaration order, so h exists before this reference into it is bound.
    KorvanApp& app = h.app;

    MenuBarFixture() { app.seams.platform = &os; }

    FrameIo frame() { return ui.app_frame(app); }
    // A name missing from the last frame's probe fails the test and returns an empty Rect, so the
    // caller can keep going.
    probe::Rect at(const std::string& name) {
        EXPECT_TRUE(ui.probe().has(name)) << name;
        return ui.probe().has(name) ? ui.probe().items.at(name) : probe::Rect{};
    }
    // Opens `title` and clicks `item`; returns the FrameIo of the click's last frame.
    FrameIo choose(const std::string& title, std::string_view item) {
        // A first frame is needed so the probe holds the title rectangles the click aims at.
        frame();
        ui.click_app(at("menu." + title).center(), app);
        frame();  // the menu settles where it opens
        const ImVec2 pos = at(std::string(item)).center();
        // Hover, press and release each take their own frame, so ImGui sees a complete click on
        // the item.
        ui.move_mouse(pos);
        frame();
        ui.hold_mouse(true);
        frame();
        ui.hold_mouse(false);
        return frame();
    }
};

// Titles run left to right without overlapping and stay within the top 28 pixels. Opening Archive
// puts its menu just below the bar and opens no other menu.
TEST_F(MenuBarFixture, TitlesInOrderAndMenusOpenBelowTheBar) {
    frame();
    float x = 0;
    for (const Menu& menu : top_menus()) {
        const probe::Rect title = at("menu." + std::string(menu.title));
        EXPECT_GE(title.min.x, x) << menu.title;
        EXPECT_GE(title.min.y, 0);
        EXPECT_LE(title.max.y, 28);
        x = title.max.x;
    }
    ui.click_app(at("menu.Archive").center(), app);
    frame();
    const probe::Rect menu = at("menu.Archive.open");
    // The minus 1 allows a menu that overlaps the bar's bottom edge by one pixel.
    EXPECT_GE(menu.min.y, at("menu.File").max.y - 1);
    EXPECT_LT(menu.min.y, 32);
    EXPECT_FALSE(ui.probe().has("menu.File.open"));
}

TEST_F(MenuBarFixture, QuitClosesTheWindowUnlessEditsAreQueued) {
    EXPECT_TRUE(choose("File", "❌ Quit").close_window);
    frame();
    EXPECT_FALSE(ui.probe().has("menu.File.open")) << "the menu closes on the click";

    // Called mid-test on the fixture's harness, this turns the same app into one that is browsing
    // with a queued delete.
    prepare(h, Opened::WithEdits);
    EXPECT_FALSE(choose("File", "❌ Quit").close_window);
    EXPECT_TRUE(app.show_unsaved_dialog);
}

// Cut only closes its menu and leaves the state as Browsing. Save then enters Editing with one
// queued worker.
TEST_F(MenuBarFixture, SaveStartsTheEditAndInertItemsOnlyClose) {
    prepare(h, Opened::WithEdits);
    choose("Edit", "✂️ Cut");
    frame();
    EXPECT_FALSE(ui.probe().has("menu.Edit.open"));
    EXPECT_EQ(app.state.index(), kBrowsing);
    choose("File", "💾 Save");
    EXPECT_EQ(app.state.index(), kEditing);
    EXPECT_EQ(h.queued.size(), 1u);
}

TEST_F(MenuBarFixture, TestArchiveOnADamagedArchiveListsItsFailedEntries) {
    test::TempDir dir;
    test::ZipBuilder zip;
    zip.add({.name = "good.txt", .data = "fine", .method = 8});
    // bad.txt gets an explicit crc that the test expects not to match its data.
    zip.add({.name = "bad.txt", .data = "damaged", .method = 8, .crc = 0x12345678});
    test::write_file(dir.path() / "damaged.zip", zip.bytes());
    app.seams.engine = EngineOps{};  // the real engine
    open_archive(app, dir.path() / "damaged.zip");
    // This runs the queued listing task, and the following frame polls its result into Browsing.
    h.run_workers();
    frame();
    ASSERT_EQ(app.state.index(), kBrowsing);

    choose("Archive", "✓ Test Archive");
    // This runs the test job, and the next frame polls its result into TestDone and draws the job
    // queue shown just before.
    h.run_workers();
    app.show_job_queue = true;
    frame();
    const auto* done = std::get_if<state::TestDone>(&app.state);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result.failed, 1u);
    EXPECT_EQ(done->result.passed, 1u);
    ASSERT_EQ(done->result.entries.size(), 2u);
    // Entries keep the archive's order, so bad.txt, added second, sits at index 1.
    EXPECT_EQ(done->result.entries[1].name, "bad.txt");
    EXPECT_FALSE(done->result.entries[1].ok);
    // The queue's record of the test: a finished job.
    ASSERT_EQ(app.jobs.size(), 1u);
    // The job record reads "OK" even though one entry failed the test.
    EXPECT_EQ(job_row_texts(app, app.jobs[0]).status, "OK");
    EXPECT_TRUE(ui.probe().has("jobs.row0"));
}

}  // namespace
}  // namespace korvan
