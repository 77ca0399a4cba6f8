/*
 * Tests the confirmation windows and the function-key bar against a real temporary folder: closing
 * or opening an archive with and without queued edits, the Delete, Replace and Unsaved Changes
 * windows, and the bar's layout and buttons. WindowFixture adds a headless UI to the
 * file-operations fixture, so these tests click real buttons in drawn frames. Any job the UI
 * starts waits in queued until run_workers runs it, which lets a test look at the state both
 * before and after a job finishes. A click takes several frames, and the test reads its result
 * from the frame that saw the release.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <sys/stat.h>

#include "file_ops_fixture.hpp"
#include "gui/core/close_actions.hpp"
#include "gui/core/file_ops.hpp"
#include "gui/core/fkeys.hpp"
#include "gui/widgets/scoped.hpp"
#include "gui/window/confirm_windows.hpp"
#include "gui/window/fkey_bar.hpp"
#include "gui/window/top_menu.hpp"
#include "gui_support/headless_ui.hpp"

namespace korvan {
namespace {

using test::FileOpsFixture;
using test::HeadlessUi;
using test::kNotes;
using test::kReadme;

struct WindowFixture : FileOpsFixture {
    HeadlessUi ui;

    WindowFixture() {
        // The stubbed edit returns an empty result at once, so Apply runs to its end without
        // writing the archive.
        app.seams.engine.edit = [](const fs::path&, const std::vector<ZipEditOp>&, const CompressOptions&,
                                   Progress&) -> Result<ZipEditResult> { return ZipEditResult{}; };
    }

    // Frames until the centred windows have their size, then a click on `name`;
    // returns the FrameIo of the frame that saw the release.
    FrameIo click(const std::string& name) {
        ui.app_frame(app);
        ui.app_frame(app);
        EXPECT_TRUE(ui.probe().has(name)) << name;
        // If the name is missing, this returns an empty FrameIo; the EXPECT above has already
        // recorded the failure.
        if (!ui.probe().has(name)) return {};
        ui.move_mouse(ui.probe().items.at(name).center());
        ui.app_frame(app);
        // The press and the release happen on separate frames, because the button reports its
        // click only on the frame where the mouse is released.
        ui.hold_mouse(true);
        ui.app_frame(app);
        ui.hold_mouse(false);
        return ui.app_frame(app);
    }

    void run_workers() {
        // Jobs run in the order they were queued. A job queued while another runs also runs,
        // because the loop checks the queue again each time.
        while (!queued.empty()) {
            auto work = std::move(queued.front());
            queued.pop_front();
            work();
        }
    }

    // What F8 records when it asks about `item`.
    static PendingDelete asked(const fs::path& item) {
        // is_dir is true only when the identity can be read and its kind is a directory. An item
        // whose identity can't be read gets a default identity and is_dir false.
        const auto identity = item_identity(item);
        return {item, identity && identity->kind == S_IFDIR, identity.value_or(ItemIdentity{})};
    }

    void queue_edits(std::size_t count) {
        // Each queued delete takes its loop index, so queue_edits(3) adds deletes for 0, 1 and 2.
        // These tests only count the edits.
        for (std::size_t i = 0; i < count; ++i) browsing().pending_edits.emplace_back(std::in_place_type<ZipEditDelete>, i);
    }
};

// ---- close actions ------------------------------------------------------------

TEST_F(FileOpsFixture, CloseActionsRunAtOnceWithoutQueuedEdits) {
    const CloseAction actions[] = {close_action::Quit{}, close_action::CloseArchive{},
                                   close_action::OpenArchive{dir / "other.zip"}};
    for (const CloseAction& action : actions) {
        // The archive is opened again on each pass, because the action before it closed or
        // replaced it.
        open_fixture_archive(archive);
        app.search_text = "kept";
        app.recent_archives = {archive};
        confirm_or_execute_close(app, action);
        EXPECT_FALSE(app.show_unsaved_dialog);
        EXPECT_FALSE(app.pending_close);
        // The search text, the recent list and the target pane all outlast the close; only the
        // archive view changes.
        EXPECT_EQ(app.search_text, "kept");
        EXPECT_EQ(app.recent_archives, std::vector<fs::path>{archive});
        EXPECT_EQ(app.target_pane.current_dir, target);
        if (std::holds_alternative<close_action::OpenArchive>(action)) {
            EXPECT_TRUE(std::holds_alternative<state::Loading>(app.state));
            EXPECT_EQ(app.archive_path, dir / "other.zip");
        } else {
            EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
            EXPECT_FALSE(app.archive_path);
        }
    }
}

TEST_F(FileOpsFixture, CloseActionsWaitWhileEditsAreQueued) {
    browsing().pending_edits.emplace_back(std::in_place_type<ZipEditDelete>, kNotes);
    confirm_or_execute_close(app, close_action::CloseArchive{});
    // The queued edit and the open archive stay untouched until the dialog is answered.
    confirm_or_execute_close(app, close_action::OpenArchive{dir / "other.zip"});  // replaces the waiting one
    EXPECT_TRUE(app.show_unsaved_dialog);
    ASSERT_TRUE(app.pending_close);
    EXPECT_EQ(std::get<close_action::OpenArchive>(*app.pending_close).path, dir / "other.zip");
    EXPECT_EQ(browsing().pending_edits.size(), 1u);
    EXPECT_EQ(app.archive_path, archive);
}

// ---- Confirm Delete -------------------------------------------------------------

TEST(ConfirmDelete, QuestionNamesTheItem) {
    EXPECT_EQ(delete_question("/x/notes.txt", false), "Delete \"notes.txt\"?");
    EXPECT_EQ(delete_question("/x/photos", true), "Delete folder \"photos\" and all contents?");
    // For "/x/.." the question shows an empty name instead of "..".
    EXPECT_EQ(delete_question("/x/..", true), "Delete folder \"\" and all contents?");
}

// Removes `item` as it is now, as a confirmation just given would.
Result<void> remove_now(const fs::path& item, const fs::path& pane) {
    auto identity = item_identity(item);
    // When the identity can't be read, a zero identity marked as a directory is passed, so
    // remove_item still gets a value to compare against.
    return remove_item(item, identity.value_or(ItemIdentity{0, 0, S_IFDIR}), pane);
}

TEST_F(FileOpsFixture, RemovalTakesTheItemItselfAndNeverWhatALinkReaches) {
    fs::create_directories(dir / "kept" / "inside");
    test::write_file(dir / "kept" / "inside" / "f", "f");
    fs::create_directory_symlink(dir / "kept", target / "link");
    fs::create_directories(target / "tree" / "deep");
    test::write_file(target / "tree" / "deep" / "g", "g");
    // Both links, one at the top level and one deep inside tree, point at kept. Removing link and
    // tree must leave kept/inside/f as it was.
    fs::create_directory_symlink(dir / "kept", target / "tree" / "deep" / "inner_link");

    ASSERT_TRUE(remove_now(target / "link", target));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "link")));
    ASSERT_TRUE(remove_now(target / "tree", target));
    EXPECT_FALSE(fs::exists(target / "tree"));
    EXPECT_EQ(test::read_file(dir / "kept" / "inside" / "f"), "f");

    // Every one of these is refused with EINVAL: the empty path, the pane reached through ".." or
    // ".", the root, and the pane folder itself. The pane folder still exists afterwards.
    for (const fs::path& refused : {fs::path(), target / "..", target / ".", fs::path("/"), target}) {
        auto removed = remove_now(refused, target);
        ASSERT_FALSE(removed) << refused;
        EXPECT_EQ(removed.error().message(), "Invalid argument") << refused;
    }
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(WindowFixture, DeleteRemovesAfterTheClickAndCancelKeepsTheItem) {
    test::write_file(target / "a.txt", "a");
    test::write_file(target / "b.txt", "b");
    app.right_pane_focused = true;
    app.pending_delete = asked(target / "a.txt");
    click("confirm_delete.cancel");
    EXPECT_FALSE(app.pending_delete);
    EXPECT_TRUE(fs::exists(target / "a.txt"));

    // a_txt is recorded while the file still exists. It is reused below to ask about a file that
    // is already gone.
    const PendingDelete a_txt = asked(target / "a.txt");
    app.pending_delete = a_txt;
    click("confirm_delete.delete");
    EXPECT_FALSE(app.pending_delete);
    EXPECT_FALSE(fs::exists(target / "a.txt"));
    EXPECT_EQ(last_toast(), "Deleted successfully");
    // After a delete succeeds, the target pane is listed again: a.txt has left the listing and
    // b.txt is still in it.
    EXPECT_FALSE(target_lists("a.txt"));
    EXPECT_TRUE(target_lists("b.txt"));

    // Another program removed it meanwhile.
    app.pending_delete = a_txt;
    click("confirm_delete.delete");
    EXPECT_EQ(last_toast(), "Delete failed: No such file or directory");
    EXPECT_EQ(last_kind(), ToastKind::Error);
    EXPECT_FALSE(app.pending_delete);
}

// What was asked about is what is deleted: an item another program put at the
// name between the question and the click stays, and the toast says why.
TEST_F(WindowFixture, DeleteRefusesAnItemPutInThePlaceOfTheOneAskedAbout) {
    // Each case records the question through F8, then changes what is at the name, then clicks
    // Delete. The kind or identity recorded with the question must catch the change.
    const struct {
        const char* what;
        bool asked_dir;
        std::function<void(const fs::path&)> swap;
        std::string reason;
    } cases[] = {
        {"file, then a folder", false, [](const fs::path& at) {
             fs::remove(at);
             test::write_file(at / "one.txt", "1");
         }, "\"item\" is no longer the item you confirmed: a folder is there now"},
        {"file, then another file", false, [](const fs::path& at) {
             // Made while the first one is still there, so it cannot get its inode.
             test::write_file(at.native() + ".new", "another");
             fs::rename(at.native() + ".new", at);
         }, "\"item\" is no longer the item you confirmed: another program put a file of that name there"},
        {"folder, then a file", true, [](const fs::path& at) {
             fs::remove_all(at);
             test::write_file(at, "a file now");
         }, "\"item\" is no longer the item you confirmed: a file is there now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path item = target / "item";
        // Every case uses the same name "item", so whatever the previous case left there is
        // cleared first.
        fs::remove_all(item);
        if (c.asked_dir) {
            test::write_file(item / "inside.txt", "in");
        } else {
            test::write_file(item, "asked about");
        }
        select_target("item");
        fkey_delete(app);
        ASSERT_TRUE(app.pending_delete);
        EXPECT_EQ(app.pending_delete->is_dir, c.asked_dir);
        c.swap(item);
        later();
        click("confirm_delete.delete");
        EXPECT_EQ(last_toast(), "Delete failed: " + c.reason);
        EXPECT_EQ(last_kind(), ToastKind::Error);
        // Whatever now sits at the name survives, and the question is closed anyway.
        EXPECT_TRUE(fs::exists(item));
        EXPECT_FALSE(app.pending_delete);
    }
}

// ---- Confirm Replace --------------------------------------------------------------

TEST(ConfirmReplace, QuestionNamesOneItemAndCountsTheRest) {
    // With a count of 1, the question names the item and the last part of the folder path. With a
    // count of 3, it names the first item and counts the other 2.
    EXPECT_EQ(replace_question({"/a.zip", "/x/inbox", "notes.txt", 1}),
              "\"notes.txt\" is already in \"inbox\". Replace it with the archive's?");
    EXPECT_EQ(replace_question({"/a.zip", "/x/inbox", "docs/readme.txt", 3}),
              "\"docs/readme.txt\" and 2 more of the archive's files are already in \"inbox\". Replace them?");
}

// The bar's Extract into a folder holding some of the archive's names asks
// first; "Cancel" writes nothing and "Replace" extracts there.
TEST_F(WindowFixture, ExtractOntoNamesThatAreThereAsksBeforeReplacing) {
    test::write_file(target / "notes.txt", "the user's notes");
    test::write_file(target / "docs" / "readme.txt", "the user's readme");
    test::write_file(target / "other" / "unrelated.txt", "kept");  // a folder of the archive's, none of its files
    extract_to_target_folder(app);
    ASSERT_TRUE(app.pending_replace);
    // Only notes.txt and docs/readme.txt clash with the archive's names, so the count is 2.
    EXPECT_EQ(app.pending_replace->count, 2u);
    EXPECT_TRUE(std::holds_alternative<state::Browsing>(app.state));

    click("confirm_replace.cancel");
    EXPECT_FALSE(app.pending_replace);
    EXPECT_TRUE(std::holds_alternative<state::Browsing>(app.state));
    EXPECT_TRUE(queued.empty()) << "nothing started";

    // Cancel cleared the question, so this second Extract asks again.
    extract_to_target_folder(app);
    click("confirm_replace.replace");
    EXPECT_FALSE(app.pending_replace);
    EXPECT_TRUE(std::holds_alternative<state::Extracting>(app.state));
    EXPECT_EQ(app.extract_dest, target);
}

// ---- Unsaved Changes ------------------------------------------------------------

TEST_F(WindowFixture, QuitThenApplyAndCloseWritesTheEditsAndStaysAtTheDropZone) {
    queue_edits(2);
    app.show_unsaved_dialog = true;
    // This sets up the state the dialog would be in after Quit with two edits queued.
    app.pending_close = close_action::Quit{};
    const FrameIo clicked = click("unsaved.apply_and_close");
    EXPECT_FALSE(app.show_unsaved_dialog);
    EXPECT_TRUE(std::holds_alternative<state::Editing>(app.state));
    // Apply starts an edit job and holds the Quit in pending_close until that job is done.
    EXPECT_TRUE(app.pending_close) << "waits for the edit";
    run_workers();
    // This frame picks up the edit result and runs the waiting Quit. Here that ends at the drop
    // zone with no archive, and neither frame asks the window to close.
    const FrameIo finished = ui.app_frame(app);
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
    EXPECT_FALSE(app.archive_path);
    EXPECT_FALSE(clicked.close_window || finished.close_window);
}

TEST_F(WindowFixture, DiscardRunsTheWaitingAction) {
    const struct {
        CloseAction action;
        bool closes_window;
    } cases[] = {{close_action::Quit{}, true},
                 {close_action::CloseArchive{}, false},
                 {close_action::OpenArchive{fs::path("/x/other.zip")}, false},
                 {close_action::TestArchive{}, false},
                 {close_action::ExtractArchive{archive, target}, false}};
    // Only Quit asks the window to close. Every other action leaves the window open and moves the
    // app to its own state.
    for (const auto& c : cases) {
        open_fixture_archive(archive);
        queue_edits(1);
        app.show_unsaved_dialog = true;
        app.pending_close = c.action;
        const FrameIo io = click("unsaved.discard");
        EXPECT_EQ(io.close_window, c.closes_window);
        EXPECT_FALSE(app.show_unsaved_dialog);
        EXPECT_FALSE(app.pending_close);
        if (std::holds_alternative<close_action::CloseArchive>(c.action)) {
            EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
        }
        if (std::holds_alternative<close_action::OpenArchive>(c.action)) {
            EXPECT_EQ(app.archive_path, fs::path("/x/other.zip"));
        }
        // A job runs on the archive as it is on disk; the edits went with the view.
        if (std::holds_alternative<close_action::TestArchive>(c.action)) {
            EXPECT_TRUE(std::holds_alternative<state::Testing>(app.state));
        }
        if (std::holds_alternative<close_action::ExtractArchive>(c.action)) {
            EXPECT_TRUE(std::holds_alternative<state::Extracting>(app.state));
            EXPECT_EQ(app.extract_dest, target);
        }
    }
}

TEST_F(WindowFixture, QuitWhileEditsAreWrittenClosesOnlyOnceTheyAre) {
    // When written is true the stubbed edit succeeds, and when it is false the edit fails. A Quit
    // during an edit sets quit_after_edit instead of closing.
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "written" : "failed");
        open_fixture_archive(archive);
        queue_edits(1);
        app.seams.engine.edit = [written](const fs::path&, const std::vector<ZipEditOp>&, const CompressOptions&,
                                          Progress&) -> Result<ZipEditResult> {
            if (!written) return fail("ZIP 편집 실패");
            return ZipEditResult{};
        };
        start_edit(app);
        run_menu_command(app, MenuCommand::Quit);
        EXPECT_FALSE(ui.app_frame(app).close_window) << "the edit is still being written";
        EXPECT_TRUE(app.quit_after_edit);
        run_workers();
        // After the job, the frame closes the window only when the edit succeeded. When it failed,
        // the app shows the error and drops the quit.
        EXPECT_EQ(ui.app_frame(app).close_window, written);
        EXPECT_EQ(std::holds_alternative<state::Error>(app.state), !written);
        EXPECT_FALSE(app.quit_after_edit);
    }
}

TEST_F(WindowFixture, CancelKeepsTheEditsAndTheApplyButton) {
    queue_edits(3);
    app.show_unsaved_dialog = true;
    app.pending_close = close_action::CloseArchive{};
    const FrameIo io = click("unsaved.cancel");
    EXPECT_FALSE(io.close_window);
    EXPECT_FALSE(app.show_unsaved_dialog);
    EXPECT_FALSE(app.pending_close);
    // Cancel clears the dialog and the waiting action but keeps all three queued edits.
    EXPECT_EQ(browsing().pending_edits.size(), 3u);
    // On the next frame the bar offers Apply again and the dialog is no longer drawn.
    ui.app_frame(app);
    EXPECT_TRUE(ui.probe().has("fkey.apply"));
    EXPECT_FALSE(ui.probe().has("unsaved.cancel"));
}

// ---- function-key bar ------------------------------------------------------------

// The bar alone in a row of `width` points.
void draw_bar(KorvanApp& app, float width) {
    // The window sits at the origin, 28 points high, with no padding and no minimum size, so
    // button positions are measured from the row itself. A centre y of 14 is half of 28.
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({width, 28});
    ScopedStyleVar padding(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ScopedStyleVar min_size(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    // ScopedWindow ends the window when it leaves scope, which is after render_fkey_bar has drawn.
    ScopedWindow window("##bar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    render_fkey_bar(app);
}

TEST_F(WindowFixture, BarButtonsShareTheRowWidth) {
    ui.frame([&] { draw_bar(app, 550); });
    // With no edits queued, the bar has no Apply button.
    EXPECT_FALSE(ui.probe().has("fkey.apply"));
    queue_edits(1);
    ui.frame([&] { draw_bar(app, 550); });
    for (const char* key : {"fkey.F2", "fkey.F3", "fkey.F4", "fkey.F5", "fkey.F6", "fkey.F7", "fkey.F8"}) {
        ASSERT_TRUE(ui.probe().has(key)) << key;
        EXPECT_GE(ui.probe().items.at(key).width(), 50.0f) << key;
        EXPECT_FLOAT_EQ(ui.probe().items.at(key).height(), 22.0f) << key;
    }
    EXPECT_GE(ui.probe().items.at("fkey.extract").width(), 60.0f);
    EXPECT_GE(ui.probe().items.at("fkey.apply").width(), 60.0f);
    EXPECT_FLOAT_EQ(ui.probe().items.at("fkey.F2").center().y, 14.0f) << "centred in the row";
}

TEST_F(WindowFixture, BarButtonsRunTheirOperations) {
    // Each click draws one frame to find the button, then presses and releases at its centre while
    // the bar is drawn again.
    const auto click_bar = [&](const char* name) {
        ui.frame([&] { draw_bar(app, 900); });
        ASSERT_TRUE(ui.probe().has(name)) << name;
        ui.click(ui.probe().items.at(name).center(), [&] { draw_bar(app, 900); });
    };
    select_entries({kReadme});
    click_bar("fkey.F8");
    ASSERT_EQ(browsing().pending_edits.size(), 1u);
    fs::create_directory(target / "photos");
    select_target("photos");
    // The archive delete from the first F8 stays queued, while this F8 asks about the folder.
    click_bar("fkey.F8");  // the right pane is active: the folder is asked about
    ASSERT_TRUE(app.pending_delete);
    EXPECT_EQ(app.pending_delete->path, target / "photos");

    // The deletion queued above would be lost: Extract asks first, then goes on into the target folder.
    click_bar("fkey.extract");
    ASSERT_TRUE(app.show_unsaved_dialog);
    auto* waiting = std::get_if<close_action::ExtractArchive>(&*app.pending_close);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->destination, target);
    app.show_unsaved_dialog = false;
    // The dialog is closed by hand and the waiting action is run directly, without drawing the
    // window.
    execute_close_action_no_ctx(app, std::move(*app.pending_close));
    EXPECT_TRUE(std::holds_alternative<state::Extracting>(app.state));
    EXPECT_EQ(app.extract_dest, target);

    // The archive is opened again because Extract left the browsing state. A new edit makes the
    // Apply button show.
    open_fixture_archive(archive);
    queue_edits(1);
    click_bar("fkey.apply");
    EXPECT_TRUE(std::holds_alternative<state::Editing>(app.state));
}

TEST_F(WindowFixture, ExtractIsDisabledWithoutAnArchive) {
    app.archive_path.reset();
    // With no archive path, the Extract click changes no state and queues no job.
    ui.frame([&] { draw_bar(app, 900); });
    ui.click(ui.probe().items.at("fkey.extract").center(), [&] { draw_bar(app, 900); });
    EXPECT_TRUE(std::holds_alternative<state::Browsing>(app.state));
    EXPECT_TRUE(queued.empty());
}

}  // namespace
}  // namespace korvan
