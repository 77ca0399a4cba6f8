// What the window does to the user's own files, in the real binary: the bar's
// Extract onto a folder holding the archive's names, Archive → Extract beside
// an older folder of the archive's name, F8 when another program changes the
// item between the question and the answer, F2 of a file whose name is not
// UTF-8, edits of an archive that is not a ZIP, and a large copy while the
// window keeps drawing. What the window told the user is read from the toast
// lines of its standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "gui/core/file_ops.hpp"
#include "gui/core/fs_listing.hpp"
#include "window/entry_list_screen.hpp"
#include "window/window_twin.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

struct FileOpsWindow : WindowFixture {
    fs::path home;
    fs::path box;

    void SetUp() override {
        WindowFixture::SetUp();
        if (IsSkipped()) return;
        if (!have_tool("zip")) GTEST_SKIP() << "no zip";
        home = x->scratch() / "home";
        box = x->scratch() / "box";
        fs::create_directories(home);
        fs::create_directories(box);
    }

    // notes.zip beside the user's files: notes.txt and other.txt.
    fs::path make_notes_zip() {
        write_file(box / "src" / "notes.txt", "the archive's notes\n");
        write_file(box / "src" / "other.txt", "another entry\n");
        const fs::path archive = box / "notes.zip";
        EXPECT_EQ(run({"zip", "-q", "-X", archive.native(), "notes.txt", "other.txt"}, box / "src").status, 0);
        return archive;
    }

    void open(const fs::path& archive, const std::vector<std::string>& env = {}) {
        app = std::make_unique<AppWindow>(*x, std::vector<std::string>{archive.native()}, env);
        ASSERT_TRUE(app->ok()) << app->output();
        ASSERT_TRUE(wait_for_screen(*x, [&](const Screenshot& s) { return rows_with_text(s, *app) >= 2; }))
            << "no entries\n" << app->output();
    }

    // A state like the window's: the archive open, the target pane in the home folder.
    KorvanApp twin(const fs::path& archive) const {
        KorvanApp t = twin_app();
        t.state = state::Browsing{};
        t.archive_path = archive;
        t.target_pane.current_dir = home;
        refresh_target_dir(t);
        return t;
    }

    void click(const probe::Rect& place) const {
        x->click(l() + static_cast<int>(place.center().x), t() + static_cast<int>(place.center().y));
        Xvfb::settle();
    }

    void click_target_row(KorvanApp& t, const std::string& name) const {
        const auto& rows = t.target_pane.entries;
        const auto row = std::ranges::find(rows, name, &FsEntry::name);
        ASSERT_NE(row, rows.end()) << name;
        click(place_in(t, "fs.target.row" + std::to_string(row - rows.begin())));
    }

    // Waits for a toast line holding `text` on the window's standard error.
    bool told(const std::string& text, std::chrono::milliseconds limit = 10s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (app->output().find("[korvan] toast " + text) != std::string::npos) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    template <class Pred>
    static bool eventually(Pred done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return done();
    }
};

// One click on the bar's Extract with the user's notes.txt in the target
// folder: the window asks, "Cancel" writes nothing, "Replace" extracts.
TEST_F(FileOpsWindow, BarExtractAsksBeforeReplacingTheUsersFile) {
    const fs::path archive = make_notes_zip();
    write_file(home / "notes.txt", "the user's own notes\n");
    ASSERT_NO_FATAL_FAILURE(open(archive));
    KorvanApp bar = twin(archive);
    const probe::Rect extract = place_in(bar, "fkey.extract");
    KorvanApp asking = twin(archive);
    asking.pending_replace = PendingReplace{archive, home, "notes.txt", 1};

    click(extract);
    Xvfb::settle(1500ms);
    EXPECT_EQ(read_file(home / "notes.txt"), "the user's own notes\n") << "replaced without a question";
    EXPECT_FALSE(fs::exists(home / "other.txt")) << "extracted without a question";
    click(place_in(asking, "confirm_replace.cancel"));
    Xvfb::settle(1s);
    EXPECT_EQ(read_file(home / "notes.txt"), "the user's own notes\n");
    EXPECT_FALSE(fs::exists(home / "other.txt"));

    click(extract);
    click(place_in(asking, "confirm_replace.replace"));
    EXPECT_TRUE(eventually([&] { return fs::exists(home / "other.txt"); })) << app->output();
    EXPECT_TRUE(eventually([&] { return read_file(home / "notes.txt") == "the archive's notes\n"; }));
}

// Archive → Extract beside an older folder of the archive's name goes to a
// folder of its own; the older one keeps what it held.
TEST_F(FileOpsWindow, ArchiveMenuExtractGoesToAFreeFolderName) {
    const fs::path archive = make_notes_zip();
    write_file(box / "notes" / "notes.txt", "the user's older notes\n");
    ASSERT_NO_FATAL_FAILURE(open(archive));
    KorvanApp tw = twin_app();
    click(place_in(tw, "menu.Archive"));
    click(menu_item_place("Archive", "⇩ Extract..."));
    EXPECT_TRUE(eventually([&] { return fs::exists(box / "notes 2" / "other.txt"); })) << app->output();
    EXPECT_EQ(read_file(box / "notes 2" / "notes.txt"), "the archive's notes\n");
    EXPECT_EQ(read_file(box / "notes" / "notes.txt"), "the user's older notes\n");
    EXPECT_FALSE(fs::exists(box / "notes" / "other.txt"));
}

// The user confirms deleting the file todir.txt; before the click another
// program puts a folder of three files at that name. The folder stays.
TEST_F(FileOpsWindow, DeleteRefusesAFolderPutWhereTheConfirmedFileWas) {
    const fs::path archive = make_notes_zip();
    write_file(home / "todir.txt", "a file\n");
    ASSERT_NO_FATAL_FAILURE(open(archive));
    KorvanApp tw = twin(archive);
    ASSERT_NO_FATAL_FAILURE(click_target_row(tw, "todir.txt"));
    x->key("F8");
    Xvfb::settle();
    tw.pending_delete = PendingDelete{home / "todir.txt", false, *item_identity(home / "todir.txt")};
    const probe::Rect delete_button = place_in(tw, "confirm_delete.delete");

    const CommandResult swapped =
        run({"sh", "-c", "rm todir.txt && mkdir todir.txt && for f in a b c; do echo $f > todir.txt/$f; done"}, home);
    ASSERT_EQ(swapped.status, 0) << swapped.output;
    click(delete_button);
    EXPECT_TRUE(told("error: Delete failed: \"todir.txt\" is no longer the item you confirmed: a folder is there now"))
        << app->output();
    for (const char* f : {"a", "b", "c"}) EXPECT_TRUE(fs::exists(home / "todir.txt" / f)) << f;
    EXPECT_EQ(app->output().find("Deleted successfully"), std::string::npos);
}

// F2 of caf\xe9.txt as the chooser prints its bytes: queued under its
// repaired name, read from its bytes on disk, and written by Apply.
TEST_F(FileOpsWindow, AddOfALatin1NamedFileQueuesItAndApplyWritesIt) {
    const fs::path archive = make_notes_zip();
    const fs::path latin1 = box / "caf\xe9.txt";
    write_file(latin1, "Latin-1 named\n");
    // The chooser: "Files" to its question, then the file's path as its bytes.
    const fs::path bin = x->scratch() / "bin";
    write_file(bin / "zenity",
               "#!/bin/sh\n"
               "case \"$*\" in *--question*) echo Files ;; *) printf '%s\\n' \"$KORVAN_TEST_PICK\" ;; esac\n");
    fs::permissions(bin / "zenity", fs::perms(0755));
    const char* path = std::getenv("PATH");
    ASSERT_NO_FATAL_FAILURE(open(archive, {"PATH=" + bin.native() + ":" + (path ? path : "/usr/bin:/bin"),
                                           "KORVAN_TEST_PICK=" + latin1.native()}));
    x->key("F2");
    ASSERT_TRUE(told("info: 1 file(s) marked for addition")) << app->output();
    KorvanApp tw = twin(archive);
    std::get<state::Browsing>(tw.state).pending_edits.push_back(ZipEditAdd{"x", latin1});
    click(place_in(tw, "fkey.apply"));
    ASSERT_TRUE(told("info: Archive updated successfully")) << app->output();
    const CommandResult listed = run({"unzip", "-p", archive.native(), "caf\xEF\xBF\xBD.txt"});
    EXPECT_EQ(listed.output, "Latin-1 named\n");
}

// F8 on an entry of a tar.gz says that only ZIP archives are edited, and
// queues nothing (no Apply to press into a failure).
TEST_F(FileOpsWindow, DeleteInATarGzSaysOnlyZipArchivesAreEdited) {
    write_file(box / "src" / "kept.txt", "tar entry\n");
    const fs::path archive = box / "kept.tar.gz";
    ASSERT_EQ(run({"tar", "-czf", archive.native(), "-C", (box / "src").native(), "kept.txt"}).status, 0);
    ASSERT_NO_FATAL_FAILURE(open(archive));
    x->click(l() + kNameLeft + 20, t() + row_centre(1));
    Xvfb::settle();
    x->key("F8");
    EXPECT_TRUE(told("warning: Edit not supported for TarGz format: only ZIP archives are edited")) << app->output();
    EXPECT_EQ(app->output().find("marked for deletion"), std::string::npos);
}

// An 800 MB file made quickly; the copies below still read and write every byte.
fs::path make_big_file(const fs::path& folder) {
    const fs::path big = folder / "big.bin";
    fs::create_directories(folder);
    if (run({"fallocate", "-l", "800M", big.native()}).status != 0) {
        EXPECT_EQ(run({"sh", "-c", "head -c 800M /dev/zero > big.bin"}, folder).status, 0);
    }
    return big;
}

// The frames of the window while a key's copy runs.
struct CopyFrames {
    double longest_gap_ms = 0;  // the longest time without a frame
    double copy_ms = 0;         // from the press to its toast
};

struct LargeCopyWindow : FileOpsWindow {
    // Presses `key` while the pointer moves, until the toast holding `toast`.
    CopyFrames frames_until_told(const std::string& key, const std::string& toast) {
        std::atomic<bool> moving = true;
        std::thread pointer([&] {
            for (int i = 0; moving; ++i) {
                x->move(l() + 300 + (i % 2) * 40, t() + 400);
                std::this_thread::sleep_for(20ms);
            }
        });
        Xvfb::settle(300ms);
        const double pressed = now_unix_ms();
        x->key(key);
        const bool ended = told(toast, 60s);
        const double finished = now_unix_ms();
        moving = false;
        pointer.join();
        EXPECT_TRUE(ended) << app->output();
        std::vector<double> times = frame_times(app->output());
        std::erase_if(times, [&](double shown) { return shown < pressed || shown > finished; });
        CopyFrames frames{finished - pressed, finished - pressed};
        if (times.empty()) return frames;
        frames.longest_gap_ms = times.front() - pressed;
        for (std::size_t i = 1; i < times.size(); ++i) {
            frames.longest_gap_ms = std::max(frames.longest_gap_ms, times[i] - times[i - 1]);
        }
        return frames;
    }
};

// A copy held in one frame leaves a gap as long as the copy itself.
void expect_frames_during(const CopyFrames& frames) {
    EXPECT_LT(frames.longest_gap_ms, frames.copy_ms / 2)
        << "longest gap between frames " << frames.longest_gap_ms << " ms; the copy took " << frames.copy_ms << " ms";
}

// F5 of an 800 MB file in the target pane: frames keep coming while the
// copy reads and writes, and its toast ends it.
TEST_F(LargeCopyWindow, CopyInTheTargetPaneLeavesNoGapBetweenFrames) {
    const fs::path archive = make_notes_zip();
    const fs::path big = make_big_file(home);
    ASSERT_NO_FATAL_FAILURE(open(archive, {"KORVAN_FRAME_LOG=1"}));
    KorvanApp tw = twin(archive);
    ASSERT_NO_FATAL_FAILURE(click_target_row(tw, "big.bin"));
    expect_frames_during(frames_until_told("F5", "info: Copied big.bin"));
    EXPECT_EQ(fs::file_size(home / "big.bin_copy"), fs::file_size(big));
}

// F6 of an 800 MB stored entry into the target pane: the same, and the
// entry is written whole before its deletion is queued.
TEST_F(LargeCopyWindow, MoveOfAStoredEntryLeavesNoGapBetweenFrames) {
    const fs::path big = make_big_file(box / "src");
    const fs::path archive = box / "big.zip";
    ASSERT_EQ(run({"zip", "-q", "-0", archive.native(), "big.bin"}, box / "src").status, 0);
    fs::remove(big);
    ASSERT_NO_FATAL_FAILURE(open(archive, {"KORVAN_FRAME_LOG=1"}));
    x->click(l() + kNameLeft + 20, t() + row_centre(1));
    expect_frames_during(frames_until_told("F6", "info: Moved 'big.bin' to " + home.native()));
    EXPECT_EQ(fs::file_size(home / "big.bin"), 800u << 20);
}

}  // namespace
}  // namespace korvan::test
