/*
 * Tests how handle_pending_dialog and handle_dropped_files act on answers from file pickers.
 * FakePlatform answers each external call from a queue of scripted outputs kept under "env", and
 * it records each call's argv. That lets a test script the picker's replies in order, then check
 * both the arguments sent and the state the app moved to. Spawned workers are stored in spawned
 * and never run, so a dialog that starts a job leaves the app in that job's state.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "gui/window/dialogs.hpp"
#include "gui_support/fake_platform.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using platform::ProcessOutput;

// This builds a scripted process result from the exit status and the stdout text given; the other
// two fields are fixed.
ProcessOutput answer(int status, std::string out) { return {status, false, std::move(out), {}}; }

// An application whose workers are queued (never run) and whose dialogs answer from a script.
struct DialogFixture : ::testing::Test {
    test::FakePlatform os;
    KorvanApp app;
    std::vector<std::function<void()>> spawned;
    test::TempDir dir;

    DialogFixture() {
        // The seams are set before any dialog runs, so every external call and every spawn goes to
        // the fake.
        app.seams.platform = &os;
        app.seams.spawn = [this](std::function<void()> work) { spawned.push_back(std::move(work)); };
    }

    // zenity's answers, in the order they are asked.
    void script(std::deque<ProcessOutput> answers) { os.answers["env"] = std::move(answers); }

    void run(PendingDialog dialog) {
        app.pending_dialog = std::move(dialog);
        handle_pending_dialog(app);
        // Whatever the answer was, handling must use up the pending dialog.
        EXPECT_FALSE(app.pending_dialog);
    }

    fs::path make(const std::string& name, std::string_view bytes = "data") {
        test::write_file(dir / name, bytes);
        return dir / name;
    }

    std::vector<std::string> toast_texts() const {
        std::vector<std::string> out;
        for (const auto& toast : app.toasts) out.push_back(toast.message);
        return out;
    }
};

TEST_F(DialogFixture, OpenArchivesOneOpensSeveralBatchExtract) {
    script({answer(0, "/x/a.zip\n")});
    run(dialog::OpenArchives{});
    EXPECT_TRUE(std::holds_alternative<state::Loading>(app.state));
    EXPECT_EQ(app.archive_path, fs::path("/x/a.zip"));
    const auto& argv = os.calls.at(0).argv;
    // The open picker is passed a filter that lists the archive extensions.
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--file-filter=Archives | *.zip *.7z *.rar *.tar *.gz *.tgz *.bz2 *.xz *.zst"),
              argv.end());

    reset_app(app);
    // When two paths are picked, the app starts batch extraction instead of opening one archive.
    script({answer(0, "/x/a.zip\n/x/b.7z\n")});
    run(dialog::OpenArchives{});
    EXPECT_TRUE(std::holds_alternative<state::Extracting>(app.state));

    reset_app(app);
    // Exit status 1 with no output leaves the app at the drop zone.
    script({answer(1, "")});
    run(dialog::OpenArchives{});
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
}

TEST_F(DialogFixture, OpenArchiveWithPendingEditsAsksFirst) {
    // The app is browsing with one queued delete, so opening another archive must wait for the
    // unsaved dialog, and the current archive stays open.
    app.state = state::Browsing{{}, {}, {ZipEditDelete{3}}};
    app.archive_path = "/x/open.zip";
    script({answer(0, "/x/other.zip")});
    run(dialog::OpenArchives{});
    EXPECT_TRUE(std::holds_alternative<state::Browsing>(app.state));
    EXPECT_TRUE(app.show_unsaved_dialog);
    ASSERT_TRUE(app.pending_close);
    EXPECT_EQ(std::get<close_action::OpenArchive>(*app.pending_close).path, fs::path("/x/other.zip"));
    EXPECT_EQ(app.archive_path, fs::path("/x/open.zip"));
}

TEST_F(DialogFixture, CompressFilesOpensFormOrAppends) {
    const fs::path a = make("a.txt"), b = make("b.txt");
    // Each run uses two scripted answers in order; the second one holds the chosen paths,
    // separated by newlines.
    script({answer(1, "Files"), answer(0, a.native() + "\n")});
    run(dialog::CompressFiles{});
    auto* setup = std::get_if<state::CompressSetup>(&app.state);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->inputs, std::vector<fs::path>{a});

    // A second pick is appended to the open form, duplicates included: a, then b and a again.
    script({answer(1, "Files"), answer(0, b.native() + "\n" + a.native())});
    run(dialog::CompressFiles{});
    setup = std::get_if<state::CompressSetup>(&app.state);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->inputs, (std::vector<fs::path>{a, b, a}));

    // A run whose single answer fails leaves the three inputs unchanged.
    script({answer(1, "")});
    run(dialog::CompressFiles{});
    EXPECT_EQ(std::get<state::CompressSetup>(app.state).inputs.size(), 3u);
}

TEST_F(DialogFixture, AddFilesQueuesAdditionsWhileBrowsing) {
    const fs::path a = make("a.txt"), b = make("b.txt"), c = make("c.txt");
    app.state = state::Browsing{};
    script({answer(1, "Files"), answer(0, a.native() + "\n" + b.native() + "\n" + c.native())});
    run(dialog::AddFiles{});
    const auto& edits = std::get<state::Browsing>(app.state).pending_edits;
    ASSERT_EQ(edits.size(), 3u);
    // Each addition stores the file name as the entry name and the full path as its source.
    EXPECT_EQ(std::get<ZipEditAdd>(edits[1]).name, "b.txt");
    EXPECT_EQ(std::get<ZipEditAdd>(edits[1]).source, b);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"3 file(s) marked for addition"});
    EXPECT_EQ(app.toasts[0].kind, ToastKind::Info);

    // With no archive open, the additions are refused with a warning.
    app.state = state::DropZone{};
    script({answer(1, "Files"), answer(0, a.native())});
    run(dialog::AddFiles{});
    EXPECT_EQ(app.toasts.back().message, "No archive open");
    EXPECT_EQ(app.toasts.back().kind, ToastKind::Warn);
}

TEST_F(DialogFixture, SaveArchiveAsOnlyChangesTheForm) {
    app.state = state::CompressSetup{};
    script({answer(0, "/out/new.zip\n")});
    run(dialog::SaveArchiveAs{"proposed.zip"});
    EXPECT_EQ(std::get<state::CompressSetup>(app.state).output_path, "/out/new.zip");
    const auto& argv = os.calls.back().argv;
    // The proposed name reaches the picker as --filename; the picked path only replaces the form's
    // output.
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--filename=proposed.zip"), argv.end());

    // Outside the compress form, the picked path is dropped and the state does not change.
    app.state = state::DropZone{};
    script({answer(0, "/out/other.zip\n")});
    run(dialog::SaveArchiveAs{"proposed.zip"});
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
}

TEST_F(DialogFixture, MoveToFolderMovesAndReloadsThePane) {
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "dest");
    test::write_file(dir / "src" / "item.txt", "moved");
    // Zeta and sub stay behind so the reload can be checked: the pane lists "..", then sub, then
    // Zeta.
    test::write_file(dir / "src" / "Zeta", "");
    fs::create_directory(dir / "src" / "sub");
    app.target_pane.current_dir = dir / "src";
    script({answer(0, (dir / "dest").native() + "\n")});
    run(dialog::MoveToFolder{"item.txt"});
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_EQ(test::read_file(dir / "dest" / "item.txt"), "moved");
    EXPECT_FALSE(fs::exists(dir / "src" / "item.txt"));
    std::vector<std::string> rows;
    for (const auto& entry : app.target_pane.entries) rows.push_back(entry.name);
    EXPECT_EQ(rows, (std::vector<std::string>{"..", "sub", "Zeta"}));
    const auto& argv = os.calls.back().argv;
    // The picker starts in the pane's folder, given with a trailing slash.
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--filename=" + (dir / "src").native() + "/"), argv.end());
}

TEST_F(DialogFixture, MoveToFolderNeverReplacesAnExistingItem) {
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "dest");
    test::write_file(dir / "src" / "item.txt", "new");
    test::write_file(dir / "dest" / "item.txt", "old");
    app.target_pane.current_dir = dir / "src";
    script({answer(0, (dir / "dest").native())});
    run(dialog::MoveToFolder{"item.txt"});
    // The item already in dest is not replaced, both files keep their contents, and the pane still
    // lists ".." and item.txt.
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Move failed: File exists"});
    EXPECT_EQ(app.toasts[0].kind, ToastKind::Error);
    EXPECT_EQ(test::read_file(dir / "dest" / "item.txt"), "old");
    EXPECT_EQ(test::read_file(dir / "src" / "item.txt"), "new");
    EXPECT_EQ(app.target_pane.entries.size(), 2u);  // "..", item.txt

    script({answer(0, (dir / "dest").native())});
    // Moving a name that is not in the folder reports the "No such file or directory" error text.
    run(dialog::MoveToFolder{"missing.txt"});
    EXPECT_EQ(app.toasts.back().message, "Move failed: No such file or directory");
}

struct DropFixture : DialogFixture {
    // These initialisers run after DialogFixture's constructor, so dir already exists when make
    // writes the files.
    fs::path zip = make("one.zip", "PK\x03\x04rest");
    fs::path seven = make("two.7z", std::string_view("7z\xBC\xAF\x27\x1C....", 10));
    fs::path text = make("notes.txt", "hello");
};

TEST_F(DropFixture, NoPathWarns) {
    // The hover flag is false and both dropped paths are empty, which only gives a warning.
    handle_dropped_files(app, {false, {"", ""}});
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Dropped items have no file path"});
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));

    app.toasts.clear();
    // A hover with no paths only sets files_hovered, and the next call with the flag false clears
    // it.
    handle_dropped_files(app, {true, {}});
    EXPECT_TRUE(app.files_hovered);
    EXPECT_TRUE(app.toasts.empty());
    handle_dropped_files(app, {false, {}});
    EXPECT_FALSE(app.files_hovered);
}

TEST_F(DropFixture, OneArchiveOpensEvenWithPendingEdits) {
    app.state = state::Browsing{{}, {}, {ZipEditDelete{0}}};
    // One dropped archive opens at once, replacing the browsing state and its queued delete
    // without asking.
    handle_dropped_files(app, {false, {"", zip.native()}});
    EXPECT_TRUE(std::holds_alternative<state::Loading>(app.state));
    EXPECT_EQ(app.archive_path, zip);
    EXPECT_FALSE(app.show_unsaved_dialog);
    EXPECT_TRUE(app.toasts.empty());
}

TEST_F(DropFixture, SeveralArchivesBatchExtract) {
    handle_dropped_files(app, {false, {zip.native(), seven.native()}});
    EXPECT_TRUE(std::holds_alternative<state::Extracting>(app.state));
}

TEST_F(DropFixture, AnyOtherItemMakesACompressionFormOthersFirst) {
    fs::create_directory(dir / "folder");
    // The pipe is given a .zip name but must never be opened, so it has to end up among the
    // ordinary inputs.
    ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);  // never opened: it would block
    const fs::path missing = dir / "gone.bin";
    handle_dropped_files(app, {false, {zip.native(), (dir / "folder").native(), seven.native(), text.native(),
                                       missing.native(), (dir / "pipe.zip").native()}});
    auto* setup = std::get_if<state::CompressSetup>(&app.state);
    ASSERT_NE(setup, nullptr);
    // The other items come first, in drop order, including the missing file and the pipe; one.zip
    // and two.7z follow, also in drop order.
    EXPECT_EQ(setup->inputs, (std::vector<fs::path>{dir / "folder", text, missing, dir / "pipe.zip", zip, seven}));
}

}  // namespace
}  // namespace korvan
