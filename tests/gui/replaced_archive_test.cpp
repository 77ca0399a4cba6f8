// An archive replaced on disk after it was listed: every read of an entry by
// its index fails with a clear error, never giving another entry's bytes.
#include <gtest/gtest.h>

#include "file_ops_fixture.hpp"
#include "gui/browser/fs_row_actions.hpp"
#include "gui/core/archive_view.hpp"
#include "gui/core/fkeys.hpp"
#include "gui/core/launchers.hpp"
#include "gui/preview/preview_launchers.hpp"
#include "gui/window/polling.hpp"

namespace korvan {
namespace {

using test::FileOpsFixture;
using test::kNotes;

// Kept as a std::string so the expected messages below can be built with +.
const std::string kChanged(kArchiveChangedOnDisk);

// Opens the fixture's archive as the window would, then swaps it for a different zip of the same
// name. An index from the first listing then points at another entry in the file on disk.
class ReplacedArchive : public FileOpsFixture {
protected:
    ReplacedArchive() {
        // Running the queued work and polling once completes the load, leaving the app in
        // Browsing.
        open_archive(app, archive);  // listed as the window lists it, identity and all
        run_queued();
        poll_background_results(app);
        EXPECT_TRUE(std::holds_alternative<state::Browsing>(app.state));
        // Another archive of the same name: its entry at notes.txt's index is another file.
        test::ZipBuilder other;
        other.add({.name = "a.txt", .data = "first"});
        other.add({.name = "b.txt", .data = "second"});
        other.add({.name = "secret.txt", .data = "someone else's text"});
        other.add({.name = "c.pdf", .data = "%PDF-1.4 not this one"});
        // Four entries are added, so the slot kNotes selects in the first listing holds secret.txt
        // here, as the last test relies on.
        replacement = other.bytes();
        select_entries({kNotes});
    }
    // The queue is drained front to back until empty, so work queued by earlier work also runs
    // before the test checks results.
    void run_queued() {
        while (!queued.empty()) {
            auto work = std::move(queued.front());
            queued.pop_front();
            work();
        }
    }
    // Rewriting keeps the same file and inode, while renaming over puts a new file in its place.
    // Both must be caught as a change.
    void replace(bool in_place) {
        if (in_place) {
            test::write_file(archive, replacement);  // same inode, rewritten
        } else {
            test::write_file(dir / "new.zip", replacement);
            fs::rename(dir / "new.zip", archive);
        }
    }
    std::string replacement;
};

TEST_F(ReplacedArchive, EveryReadOfAnEntryRefusesTheOtherFile) {
    const struct {
        const char* what;
        std::function<void(KorvanApp&)> act;
        std::string expected;  // the toast, or the preview's error
        bool preview;
    } cases[] = {
        {"F5", fkey_copy, "Extract failed: " + kChanged, false},
        {"F6", fkey_move, "Extract failed: " + kChanged, false},
        {"F3", fkey_view, "Extract failed: " + kChanged, false},
        {"context menu", extract_here, "Extract failed: " + kChanged, false},
        {"double click", [](KorvanApp& a) { handle_archive_double_click(a, kNotes, "notes.txt"); },
         "Extract failed: " + kChanged, false},
        {"text preview", [](KorvanApp& a) { start_text_preview_load(a, kNotes, "notes.txt"); },
         "Extract failed: " + kChanged, true},
        {"image preview", [](KorvanApp& a) { start_preview_load(a, kNotes, "notes.txt"); },
         "Preview failed: Extract failed: " + kChanged, true},
        {"thumbnail", [](KorvanApp& a) { start_qlook_preview_load(a, kNotes, "notes.pdf"); },
         "Preview failed: Extract failed: " + kChanged, true},
    };
    // Each read is tried after a rename-over and again after an in-place rewrite.
    for (bool in_place : {false, true}) {
        replace(in_place);
        for (const auto& c : cases) {
            later();
            // The preview error is cleared so each preview case reads only its own result.
            app.preview.error.reset();
            c.act(app);
            run_queued();
            poll_background_results(app);
            // Preview cases report through preview.error, and every other case reports through the
            // last toast.
            const std::string got = c.preview ? app.preview.error.value_or("") : last_toast();
            EXPECT_EQ(got, c.expected) << c.what << (in_place ? ", rewritten in place" : ", renamed over");
        }
        // No extraction leaked into the target folder under any case.
        EXPECT_FALSE(fs::exists(target / "notes.txt"));
        // Viewing and double-clicking would otherwise hand the extracted file to a program, so no
        // platform calls may appear.
        EXPECT_TRUE(os.calls.empty()) << "nothing was handed to another program";
    }
}

TEST_F(ReplacedArchive, EditsAreRefusedAndTheArchiveIsLeftAlone) {
    // The queued delete names an index from the stale listing.
    browsing().pending_edits.push_back(ZipEditDelete{kNotes});
    replace(false);
    start_edit(app);
    run_queued();
    poll_background_results(app);
    auto* error = std::get_if<state::Error>(&app.state);
    ASSERT_TRUE(error);
    // The edit puts the app into the Error state with the bare message, with no "Extract failed"
    // prefix.
    EXPECT_EQ(error->message, kChanged);
    // The replacement's bytes are left exactly as written.
    EXPECT_EQ(test::read_file(archive), replacement);
}

TEST_F(ReplacedArchive, ListedAgainItsEntriesReadAsTheyAre) {
    replace(false);
    open_archive(app, archive);
    run_queued();
    poll_background_results(app);
    // The index is the same as before, but after relisting it now names secret.txt, and copying it
    // gives that file's real contents.
    select_entries({kNotes});  // now secret.txt
    fkey_copy(app);
    run_queued();
    poll_background_results(app);
    EXPECT_EQ(test::read_file(target / "secret.txt"), "someone else's text");
}

}  // namespace
}  // namespace korvan
