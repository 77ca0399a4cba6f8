/*
 * Checks poll_background_results, which takes a finished result out of the slot that matches the
 * app's current state and turns it into the next state, totals, toasts and job records. The
 * Polling fixture owns a JobHarness and sets a waiting state and, for jobs, a current record from
 * add_job, as a launcher would. Each test then puts a value or an error into a slot and polls.
 * Parameterized suites cover each job kind's failure and each close action waiting on an edit.
 * PreviewPolling adds an upload seam that records textures, to check which preview results are
 * kept or dropped.
 */
#include <gtest/gtest.h>

#include "gui/core/jobs.hpp"
#include "gui/core/launchers.hpp"
#include "gui/window/polling.hpp"
#include "jobs_harness.hpp"

namespace korvan {
namespace {

using test::dir_entry;
using test::file_entry;

class Polling : public ::testing::Test {
protected:
    // Returns the message of an Error state, or null for any other state, so callers assert on it
    // before dereferencing.
    const std::string* error_message() const {
        auto* error = std::get_if<state::Error>(&h.app.state);
        return error ? &error->message : nullptr;
    }
    std::string last_toast() const { return h.app.toasts.empty() ? "" : h.app.toasts.back().message; }
    // A running job of `kind` as its launcher leaves it.
    void running(AppState waiting, const char* kind) {
        h.app.state = std::move(waiting);
        h.app.current_job = add_job(h.app, "a.zip", kind);
    }
    test::JobHarness h;
};

// Three of the four entries count as files. Sizes sum to 10+5=15 and compressed sizes to 4+3=7.
TEST_F(Polling, ListingSetsTotalsFormatRecentAndBrowsing) {
    EntryInfo unknown_size;
    unknown_size.name = "u";
    // The opened path is already second in the list. It moves to the front without a duplicate,
    // kept as written with its "./".
    h.app.recent_archives = {"/old.zip", "/in/./a.7z"};
    h.app.state = state::Loading{};
    h.app.open_slot.put(OpenResult{ArchiveFormat::SevenZ,
                                   {dir_entry("d/", 0), file_entry("d/a", 10, 4, 1), file_entry("b", 5, 3, 2),
                                    unknown_size},
                                   "/in/./a.7z"});
    poll_background_results(h.app);
    EXPECT_EQ(h.app.total_files, 3u);
    EXPECT_EQ(h.app.total_bytes, 15u);
    EXPECT_EQ(h.app.total_compressed, 7u);
    EXPECT_EQ(h.app.archive_format, ArchiveFormat::SevenZ);
    EXPECT_EQ(h.app.recent_archives, (std::vector<fs::path>{"/in/./a.7z", "/old.zip"}));
    auto* browsing = std::get_if<state::Browsing>(&h.app.state);
    ASSERT_TRUE(browsing);
    EXPECT_EQ(browsing->entries.size(), 4u);
    EXPECT_TRUE(browsing->selected.empty() && browsing->pending_edits.empty());
}

// Eleven opens, /a0.zip to /a10.zip. The list keeps 10 with the newest first, so /a0.zip drops off
// and /a1.zip is last.
TEST_F(Polling, RecentListKeepsTenNewestFirst) {
    for (int i = 0; i < 11; ++i) {
        h.app.state = state::Loading{};
        h.app.open_slot.put(OpenResult{ArchiveFormat::Zip, {}, "/a" + std::to_string(i) + ".zip"});
        poll_background_results(h.app);
    }
    ASSERT_EQ(h.app.recent_archives.size(), 10u);
    EXPECT_EQ(h.app.recent_archives.front(), "/a10.zip");
    EXPECT_EQ(h.app.recent_archives.back(), "/a1.zip");
}

// The Error view shows the message as given, while the toast prefixes "Open failed: ".
TEST_F(Polling, FailedListingShowsToastAndErrorView) {
    h.app.state = state::Loading{};
    h.app.open_slot.put(std::unexpected("Failed to open archive: ZIP 파일 파싱 실패"));
    poll_background_results(h.app);
    ASSERT_TRUE(error_message());
    EXPECT_EQ(*error_message(), "Failed to open archive: ZIP 파일 파싱 실패");
    EXPECT_EQ(last_toast(), "Open failed: Failed to open archive: ZIP 파일 파싱 실패");
    EXPECT_EQ(h.app.toasts.back().kind, ToastKind::Error);
}

TEST_F(Polling, EmptySlotWaits) {
    h.app.state = state::Loading{};
    poll_background_results(h.app);
    EXPECT_TRUE(std::holds_alternative<state::Loading>(h.app.state));
}

// Speed is total_bytes over seconds, 1000 / 2.0 = 500, and current_job is cleared.
TEST_F(Polling, ExtractionCompletesItsRecordWithSpeed) {
    h.app.total_bytes = 1000;
    running(state::Extracting{}, "Extract");
    h.app.extract_slot.put(2.0);
    poll_background_results(h.app);
    auto* done = std::get_if<state::ExtractDone>(&h.app.state);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->seconds, 2.0);
    const JobRecord& record = h.app.jobs[0];
    EXPECT_TRUE(std::holds_alternative<JobCompleted>(record.status));
    EXPECT_EQ(record.duration, 2.0);
    EXPECT_EQ(record.speed, 500.0);
    EXPECT_EQ(record.bytes, 1000u);
    EXPECT_FALSE(h.app.current_job);
}

// A zero duration leaves speed empty instead of dividing by it, and the job still completes.
TEST_F(Polling, ExtractionOfZeroSecondsHasNoSpeed) {
    running(state::Extracting{}, "Extract");
    h.app.extract_slot.put(0.0);
    poll_background_results(h.app);
    EXPECT_FALSE(h.app.jobs[0].speed);
    EXPECT_TRUE(std::holds_alternative<JobCompleted>(h.app.jobs[0].status));
}

// The fields are 3 files, 800 bytes in, 200 out, over 4.0 s. Speed is 800 / 4 = 200 from the
// input, and bytes is the output's 200.
TEST_F(Polling, CompressionCompletesWithInputSpeedAndOutputBytes) {
    running(state::Compressing{}, "Compress");
    h.app.compress_slot.put(CompressResult{{"/o.zip"}, 3, 800, 200, 4.0, CompressMethod::Zstd});
    poll_background_results(h.app);
    auto* done = std::get_if<state::CompressDone>(&h.app.state);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result.file_count, 3u);
    EXPECT_EQ(h.app.jobs[0].duration, 4.0);
    EXPECT_EQ(h.app.jobs[0].speed, 200.0);
    EXPECT_EQ(h.app.jobs[0].bytes, 200u);
}

// A test job records only its duration; speed and bytes stay empty.
TEST_F(Polling, TestCompletesWithDurationOnly) {
    running(state::Testing{}, "Test");
    ArchiveTestResult result;
    result.tested = 5;
    result.elapsed_secs = 0.5;
    h.app.test_slot.put(result);
    poll_background_results(h.app);
    auto* done = std::get_if<state::TestDone>(&h.app.state);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result.tested, 5u);
    EXPECT_EQ(h.app.jobs[0].duration, 0.5);
    EXPECT_FALSE(h.app.jobs[0].speed || h.app.jobs[0].bytes);
}

// The state a job waits in, and the label the failure toast is expected to start with.
struct FailureCase {
    AppState waiting;
    const char* label;
};

class PollingFailure : public Polling, public ::testing::WithParamInterface<FailureCase> {};

// Every job slot holds an error, and the one polled must be the slot of the waiting state. The
// toast carries that case's label.
TEST_P(PollingFailure, GoesThroughTaskErrorWithItsLabel) {
    running(GetParam().waiting, GetParam().label);
    h.app.extract_slot.put(std::unexpected("broken"));
    h.app.compress_slot.put(std::unexpected("broken"));
    h.app.test_slot.put(std::unexpected("broken"));
    poll_background_results(h.app);
    ASSERT_TRUE(error_message());
    EXPECT_EQ(*error_message(), "broken");
    EXPECT_EQ(last_toast(), std::string(GetParam().label) + " failed: broken");
    EXPECT_TRUE(std::holds_alternative<JobFailed>(h.app.jobs[0].status));
}

INSTANTIATE_TEST_SUITE_P(Jobs, PollingFailure,
                         ::testing::Values(FailureCase{state::Extracting{}, "Extract"},
                                           FailureCase{state::Compressing{}, "Compress"},
                                           FailureCase{state::Testing{}, "Test"}));

// A result whose slot doesn't match the state stays put, and take() still returns it afterwards.
TEST_F(Polling, OnlyTheSlotOfTheCurrentStateIsTaken) {
    h.app.state = state::Browsing{};
    h.app.extract_slot.put(3.0);  // an abandoned extraction finishing late
    poll_background_results(h.app);
    EXPECT_TRUE(std::holds_alternative<state::Browsing>(h.app.state));
    EXPECT_TRUE(h.app.extract_slot.take()) << "left in its slot";
}

// Had polling gone on after the edit moved the state to Loading, it would have taken the open
// result and reached Browsing.
TEST_F(Polling, OneJobSlotPerFrame) {
    h.app.state = state::Editing{};
    h.app.archive_path = "/in/a.zip";
    h.app.edit_slot.put(ZipEditResult{});
    h.app.open_slot.put(OpenResult{});  // would be taken if polling went on to Loading
    poll_background_results(h.app);
    EXPECT_TRUE(std::holds_alternative<state::Loading>(h.app.state));
}

// A successful edit shows an Info toast and reloads the archive, queueing exactly one listing
// task.
TEST_F(Polling, FinishedEditOpensTheArchiveAgain) {
    h.app.state = state::Editing{};
    h.app.archive_path = "/in/a.zip";
    h.app.edit_slot.put(ZipEditResult{});
    poll_background_results(h.app);
    EXPECT_EQ(last_toast(), "Archive updated successfully");
    EXPECT_EQ(h.app.toasts.back().kind, ToastKind::Info);
    EXPECT_TRUE(std::holds_alternative<state::Loading>(h.app.state));
    EXPECT_EQ(h.queued.size(), 1u) << "a new listing";
}

struct CloseCase {
    CloseAction action;
    bool reopens;  // else the drop zone without an archive
};

class PollingCloseAction : public Polling, public ::testing::WithParamInterface<CloseCase> {};

// After a successful edit, the waiting action runs and is cleared, and the search text survives.
// Quit and CloseArchive both end in DropZone with no archive and nothing queued.
TEST_P(PollingCloseAction, FinishedEditRunsTheWaitingAction) {
    h.app.state = state::Editing{};
    h.app.archive_path = "/in/a.zip";
    h.app.search_text = "kept";
    h.app.pending_close = GetParam().action;
    h.app.edit_slot.put(ZipEditResult{});
    poll_background_results(h.app);
    EXPECT_FALSE(h.app.pending_close);
    EXPECT_EQ(last_toast(), "Archive updated successfully");
    EXPECT_EQ(h.app.search_text, "kept");
    if (GetParam().reopens) {
        EXPECT_TRUE(std::holds_alternative<state::Loading>(h.app.state));
        EXPECT_EQ(h.app.archive_path, fs::path("/in/other.zip"));
    } else {
        EXPECT_TRUE(std::holds_alternative<state::DropZone>(h.app.state));
        EXPECT_FALSE(h.app.archive_path);
        EXPECT_TRUE(h.queued.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Actions, PollingCloseAction,
                         ::testing::Values(CloseCase{close_action::Quit{}, false},
                                           CloseCase{close_action::CloseArchive{}, false},
                                           CloseCase{close_action::OpenArchive{"/in/other.zip"}, true}));

// A failed edit clears the waiting action without running it, and the archive path stays.
TEST_F(Polling, FailedEditDropsTheWaitingAction) {
    h.app.state = state::Editing{};
    h.app.archive_path = "/in/a.zip";
    h.app.pending_close = close_action::Quit{};
    h.app.edit_slot.put(std::unexpected("ZIP 편집 실패"));
    poll_background_results(h.app);
    EXPECT_FALSE(h.app.pending_close);
    ASSERT_TRUE(error_message());
    EXPECT_EQ(*error_message(), "ZIP 편집 실패");
    EXPECT_EQ(last_toast(), "Edit failed: ZIP 편집 실패");
    EXPECT_EQ(h.app.archive_path, fs::path("/in/a.zip"));
}

// ---- preview slots ---------------------------------------------------------

class FakeTexture : public Texture {
public:
    void* id() const override { return nullptr; }
};

class PreviewPolling : public Polling {
protected:
    PreviewPolling() {
        // Records "name byte-count" for each upload and returns a fake texture, so the tests see
        // exactly what was uploaded.
        h.app.seams.upload_texture = [this](const std::string& name, const ImagePreviewData& image) {
            uploads.push_back(name + " " + std::to_string(image.rgba.size()));
            return std::make_unique<FakeTexture>();
        };
    }
    static ImagePreviewData image(std::size_t index) {
        // 2 by 3 pixels at 4 bytes each make 24 bytes of RGBA, the count seen in the upload
        // records.
        return ImagePreviewData{std::vector<std::uint8_t>(2 * 3 * 4, 9), 2, 3, index, "pic.png"};
    }
    std::vector<std::string> uploads;
};

// The upload is named after the entry index 7. The older error and the text preview are left as
// they were.
TEST_F(PreviewPolling, ImageOfTheSelectedEntryIsUploaded) {
    h.app.state = state::Browsing{};
    h.app.preview.entry_index = 7;
    h.app.preview.error = "older error";
    h.app.preview.text = TextPreview{"t", "n", 7};
    h.app.preview.image_slot.put(image(7));
    poll_background_results(h.app);
    EXPECT_EQ(uploads, std::vector<std::string>{"preview_7 24"});
    ASSERT_TRUE(h.app.preview.image);
    EXPECT_TRUE(h.app.preview.image->texture);
    EXPECT_EQ(h.app.preview.image->name, "pic.png");
    EXPECT_EQ(h.app.preview.image->entry_index, 7u);
    EXPECT_EQ(h.app.preview.image->width, 2u);
    EXPECT_EQ(h.app.preview.image->height, 3u);
    EXPECT_EQ(h.app.preview.error, "older error") << "a success does not clear the error";
    EXPECT_TRUE(h.app.preview.text) << "the other kind stays";
}

// A file-system preview carries kNoEntryIndex and is uploaded under that number.
TEST_F(PreviewPolling, FileSystemImageUsesTheLargestIndex) {
    h.app.preview.fs_path = "/home/p.png";
    h.app.preview.image_slot.put(image(kNoEntryIndex));
    poll_background_results(h.app);
    EXPECT_EQ(uploads, std::vector<std::string>{"preview_" + std::to_string(kNoEntryIndex) + " 24"});
    EXPECT_TRUE(h.app.preview.image);
}

// A result for entry 1 while 2 is selected is dropped. Once fs_path is set, even a matching entry
// index is dropped. Errors are kept either way: image errors get "Preview failed: " and text
// errors stay as given.
TEST_F(PreviewPolling, StaleResultsAreDroppedButErrorsShown) {
    h.app.preview.entry_index = 2;
    h.app.preview.image_slot.put(image(1));
    h.app.preview.text_slot.put(TextPreviewData{"old", 1, "a.txt"});
    poll_background_results(h.app);
    EXPECT_TRUE(uploads.empty());
    EXPECT_FALSE(h.app.preview.image || h.app.preview.text);

    h.app.preview.fs_path = "/home/x";  // an entry index is stale for a file-system preview
    h.app.preview.text_slot.put(TextPreviewData{"old", 2, "a.txt"});
    poll_background_results(h.app);
    EXPECT_FALSE(h.app.preview.text);

    h.app.preview.image_slot.put(std::unexpected("not an image"));
    poll_background_results(h.app);
    EXPECT_EQ(h.app.preview.error, "Preview failed: not an image");
    h.app.preview.text_slot.put(std::unexpected("too large"));
    poll_background_results(h.app);
    EXPECT_EQ(h.app.preview.error, "too large");
}

// A text result for the selected entry replaces both the content and the name of the old preview.
TEST_F(PreviewPolling, TextOfTheSelectedEntryReplacesTheOldText) {
    h.app.preview.entry_index = 4;
    h.app.preview.text = TextPreview{"old", "a", 4};
    h.app.preview.text_slot.put(TextPreviewData{"new", 4, "b.txt"});
    poll_background_results(h.app);
    ASSERT_TRUE(h.app.preview.text);
    EXPECT_EQ(h.app.preview.text->content, "new");
    EXPECT_EQ(h.app.preview.text->name, "b.txt");
}

}  // namespace
}  // namespace korvan
