/*
 * Checks each launcher against the harness. Engine listing and extraction are replaced by
 * recorders that log their arguments, workers wait in a queue until run_workers, and polling moves
 * worker results into app state. Each test checks what a launcher changes at once on the interface
 * thread and what happens only after the worker runs. It then checks which records, toasts and
 * states follow.
 */
#include <gtest/gtest.h>

#include "gui/core/launchers.hpp"
#include "gui/window/polling.hpp"
#include "jobs_harness.hpp"

namespace korvan {
namespace {

using test::dir_entry;
using test::file_entry;

class Launchers : public ::testing::Test {
protected:
    Launchers() {
        // The fake listing has one folder and two files, 10 and 5 bytes. That gives 2 files and 15
        // bytes once the folder is left out, as the totals below show.
        h.app.seams.engine.list = [this](const fs::path& path) -> Result<ArchiveListing> {
            listed.push_back(path);
            // An archive named bad.zip fails to list with a fixed message.
            if (path.filename() == "bad.zip") return fail("ZIP 파일 파싱 실패");
            return ArchiveListing{ArchiveFormat::Zip,
                                  {dir_entry("d/", 0), file_entry("d/a", 10, 4, 1), file_entry("b", 5, 5, 2)}};
        };
        // Extraction only logs the archive and destination pair and reports success; nothing is
        // written to disk.
        h.app.seams.engine.extract = [this](const fs::path& archive, const fs::path& dest,
                                            Progress&) -> Result<ArchiveFormat> {
            extracted.emplace_back(archive, dest);
            return ArchiveFormat::Zip;
        };
    }
    test::JobHarness h;
    std::vector<fs::path> listed;
    std::vector<std::pair<fs::path, fs::path>> extracted;
};

TEST_F(Launchers, OpenArchiveShowsLoadingAndClearsThePreview) {
    KorvanApp& app = h.app;
    app.search_text = "kept";
    app.total_files = 9;
    app.browse_prefix = "d/";
    app.list_cursor = 3;
    app.preview_visible = app.left_pane_shows_fs = true;
    app.preview.entry_index = 1;
    app.preview.error = "old";
    app.preview.text = TextPreview{"t", "n", 1};
    app.preview.fs_path = "/x";
    app.preview.zoom_open = true;
    // Both handles are kept to compare identities: the image slot must survive the open, and the
    // open slot must be replaced.
    const auto image_slot = app.preview.image_slot;
    const auto old_slot = app.open_slot;

    open_archive(app, "/in/photos.zip");

    EXPECT_TRUE(std::holds_alternative<state::Loading>(app.state));
    EXPECT_EQ(app.archive_name, "photos.zip");
    EXPECT_EQ(app.archive_path, fs::path("/in/photos.zip"));
    // Every piece of preview content is dropped, while the zoom flag is kept.
    EXPECT_FALSE(app.preview.entry_index || app.preview.error || app.preview.text || app.preview.fs_path);
    EXPECT_TRUE(app.preview.zoom_open);
    EXPECT_TRUE(app.preview.image_slot.same_as(image_slot));
    EXPECT_TRUE(app.browse_prefix.empty());
    EXPECT_FALSE(app.list_cursor || app.preview_visible || app.left_pane_shows_fs);
    EXPECT_EQ(app.search_text, "kept");
    EXPECT_EQ(app.total_files, 9u) << "totals change only when the listing is taken";
    // A new slot per open means a listing still running for an earlier open cannot fill this one.
    EXPECT_FALSE(app.open_slot.same_as(old_slot));
    EXPECT_EQ(h.queued.size(), 1u);
    EXPECT_TRUE(listed.empty()) << "the listing runs on the worker";
    // Opening creates no job record.
    EXPECT_TRUE(app.jobs.empty());
}

TEST_F(Launchers, SecondOpenWinsOverTheFirstListing) {
    open_archive(h.app, "/in/first.zip");
    h.app.seams.engine.list = [](const fs::path&) -> Result<ArchiveListing> {
        return ArchiveListing{ArchiveFormat::Tar, {file_entry("only", 1, 1, 0)}};
    };
    // Both listings are queued; run_workers runs the first one first, but only the second open's
    // slot is read.
    open_archive(h.app, "/in/second.tar");
    h.run_workers();
    poll_background_results(h.app);
    auto* browsing = std::get_if<state::Browsing>(&h.app.state);
    ASSERT_TRUE(browsing);
    ASSERT_EQ(browsing->entries.size(), 1u);
    EXPECT_EQ(browsing->entries[0].name, "only");
    // The first archive never enters the recent list, since its result is not taken.
    EXPECT_EQ(h.app.recent_archives, std::vector<fs::path>{"/in/second.tar"});
}

// The totals of an archive not listed yet are gathered by the worker, so the
// window keeps drawing; they reach the progress view through polling.
TEST_F(Launchers, ExtractWithoutTotalsListsFirstOnTheWorker) {
    // The clock is moved off its starting value so the check on job_started has something to tell
    // apart.
    h.clock += std::chrono::seconds(7);
    start_extract(h.app, "/in/a.zip", "/out");
    EXPECT_TRUE(listed.empty()) << "nothing listed on the interface thread";
    EXPECT_EQ(h.app.total_files, 0u);
    EXPECT_TRUE(std::holds_alternative<state::Extracting>(h.app.state));
    EXPECT_EQ(h.app.archive_name, "a.zip");
    EXPECT_EQ(h.app.extract_dest, fs::path("/out"));
    // current_job is 0 because this is the first record.
    EXPECT_EQ(h.app.job_started, h.clock);
    ASSERT_EQ(h.app.current_job, 0u);
    EXPECT_EQ(h.app.jobs[0].kind, "Extract");
    EXPECT_EQ(h.app.jobs[0].name, "a.zip");
    h.run_workers();
    // The worker lists first, then extracts.
    EXPECT_EQ(listed, std::vector<fs::path>{"/in/a.zip"});
    EXPECT_EQ(extracted, (std::vector<std::pair<fs::path, fs::path>>{{"/in/a.zip", "/out"}}));
    poll_background_results(h.app);
    EXPECT_EQ(h.app.total_files, 2u);
    // 10 + 5 bytes from the listing, stored both as the totals and on the record.
    EXPECT_EQ(h.app.total_bytes, 15u);
    EXPECT_EQ(h.app.jobs[0].bytes, 15u);
}

// Totals are reused only for the archive listed and shown; an earlier
// archive's never stand for the one being extracted.
TEST_F(Launchers, ExtractReusesOnlyTheTotalsOfTheArchiveShown) {
    // Totals are reused only when the state is Browsing and the shown archive is the one being
    // extracted; in each other case the worker lists it again.
    const struct {
        const char* what;
        AppState state;
        const char* open;
        bool reused;
    } cases[] = {
        {"the open archive", state::Browsing{}, "/in/a.zip", true},
        {"another archive shown", state::Browsing{}, "/in/other.zip", false},
        {"still opening", state::Loading{}, "/in/a.zip", false},
    };
    for (const auto& c : cases) {
        listed.clear();
        h.app.state = c.state;
        h.app.archive_path = c.open;
        // These totals come from no listing, so they survive only if reused.
        h.app.total_files = 856;
        h.app.total_bytes = 4000;
        // The old handle is kept to confirm that each launch installs a new counter starting at 0.
        const auto old_progress = h.app.progress;
        h.app.progress.store(12);
        start_extract(h.app, "/in/a.zip", "/out");
        EXPECT_EQ(h.app.total_files, c.reused ? 856u : 0u) << c.what;
        EXPECT_FALSE(h.app.progress.same_as(old_progress));
        EXPECT_EQ(h.app.progress.load(), 0u);
        h.run_workers();
        EXPECT_EQ(listed.size(), c.reused ? 0u : 1u) << c.what;
        poll_background_results(h.app);
        // When the listing is redone, polling replaces the totals with the fake listing's 2 files.
        EXPECT_EQ(h.app.total_files, c.reused ? 856u : 2u) << c.what;
    }
}

// A failed listing leaves the totals at 0 and raises no toast, and the extraction still goes
// ahead.
TEST_F(Launchers, FailedPreliminaryListingIsSilent) {
    start_extract(h.app, "/in/bad.zip", "/out");
    EXPECT_EQ(h.app.total_files, 0u);
    EXPECT_TRUE(h.app.toasts.empty());
    EXPECT_TRUE(std::holds_alternative<state::Extracting>(h.app.state));
}

TEST_F(Launchers, ExtractDefaultGoesBesideTheArchive) {
    h.app.total_files = 1;
    // The default destination is the archive path with its last extension removed: set.tar.gz
    // becomes set.tar and photos.zip becomes photos.
    start_extract_default(h.app, "/data/set.tar.gz");
    h.run_workers();
    EXPECT_EQ(extracted, (std::vector<std::pair<fs::path, fs::path>>{{"/data/set.tar.gz", "/data/set.tar"}}));

    h.app.archive_path = "/p/photos.zip";
    // With no argument, the shown archive's path is used.
    start_extract_default(h.app);
    h.run_workers();
    EXPECT_EQ(extracted.back().second, fs::path("/p/photos"));
}

// With no archive path, nothing is queued and the initial DropZone state stays.
TEST_F(Launchers, ExtractDefaultWithoutArchiveDoesNothing) {
    start_extract_default(h.app);
    EXPECT_TRUE(h.queued.empty());
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(h.app.state));
}

// Batch extraction counts archives as its files and names itself after the count. It leaves
// total_bytes and archive_path alone and creates no record.
TEST_F(Launchers, BatchExtractCountsArchivesAndAddsNoRecord) {
    h.app.archive_path = "/open.zip";
    h.app.total_bytes = 77;
    start_batch_extract(h.app, {"/a.zip", "/b.zip", "/c.zip"});
    EXPECT_EQ(h.app.archive_name, "3 archives");
    EXPECT_EQ(h.app.total_files, 3u);
    EXPECT_EQ(h.app.total_bytes, 77u);
    EXPECT_TRUE(h.app.jobs.empty());
    EXPECT_FALSE(h.app.current_job);
    EXPECT_EQ(h.app.archive_path, fs::path("/open.zip"));
    EXPECT_TRUE(std::holds_alternative<state::Extracting>(h.app.state));
    h.run_workers();
    EXPECT_EQ(extracted.size(), 3u);
    // Progress advances once per archive.
    EXPECT_EQ(h.app.progress.load(), 3u);
}

TEST_F(Launchers, TestNeedsAnOpenArchive) {
    start_test(h.app);
    EXPECT_TRUE(h.queued.empty());
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(h.app.state));

    fs::path tested;
    // The stub records which archive the worker tests.
    h.app.seams.engine.test = [&](const fs::path& archive, Progress&) -> Result<ArchiveTestResult> {
        tested = archive;
        return ArchiveTestResult{};
    };
    h.app.archive_path = "/in/a.7z";
    h.app.archive_name = "a.7z";
    start_test(h.app);
    EXPECT_TRUE(std::holds_alternative<state::Testing>(h.app.state));
    ASSERT_EQ(h.app.current_job, 0u);
    EXPECT_EQ(h.app.jobs[0].kind, "Test");
    EXPECT_EQ(h.app.jobs[0].name, "a.7z");
    h.run_workers();
    EXPECT_EQ(tested, "/in/a.7z");
}

// Browsing with no queued edits, or any other state, starts nothing and keeps the state.
TEST_F(Launchers, EditChangesNothingWithoutPendingEditsOrOutsideBrowsing) {
    h.app.archive_path = "/in/a.zip";
    h.app.state = state::Browsing{};
    start_edit(h.app);
    EXPECT_TRUE(std::holds_alternative<state::Browsing>(h.app.state));
    h.app.state = state::ExtractDone{1.0};
    start_edit(h.app);
    EXPECT_TRUE(std::holds_alternative<state::ExtractDone>(h.app.state));
    EXPECT_TRUE(h.queued.empty());
}

TEST_F(Launchers, EditHandsTheQueuedOperationsAndFixedOptions) {
    std::vector<ZipEditOp> seen;
    CompressOptions seen_options;
    h.app.seams.engine.edit = [&](const fs::path&, const std::vector<ZipEditOp>& ops, const CompressOptions& options,
                                  Progress&) -> Result<ZipEditResult> {
        seen = ops;
        seen_options = options;
        return ZipEditResult{};
    };
    h.app.archive_path = "/in/a.zip";
    const std::vector<ZipEditOp> queued{ZipEditDelete{2}, ZipEditRename{"n", 1}, ZipEditAdd{"x", "/src/x"}};
    // The third member of Browsing carries the queued edit operations.
    h.app.state = state::Browsing{{}, {}, queued};
    start_edit(h.app);
    EXPECT_TRUE(std::holds_alternative<state::Editing>(h.app.state));
    // An edit creates no record but still stamps job_started.
    EXPECT_TRUE(h.app.jobs.empty());
    EXPECT_EQ(h.app.job_started, h.clock);
    h.run_workers();
    ASSERT_EQ(seen.size(), 3u);  // in queue order
    EXPECT_EQ(std::get<ZipEditDelete>(seen[0]).index, 2u);
    EXPECT_EQ(std::get<ZipEditRename>(seen[1]).new_name, "n");
    EXPECT_EQ(std::get<ZipEditAdd>(seen[2]).source, "/src/x");
    // The options are fixed: level 6, Deflate, no split, no password, no encryption, with macOS
    // metadata skipped.
    EXPECT_EQ(seen_options.level, 6);
    EXPECT_FALSE(seen_options.split_size || seen_options.password);
    EXPECT_TRUE(seen_options.skip_macos_metadata);
    EXPECT_EQ(seen_options.encryption, EncryptionKind::NoEncryption);
    EXPECT_EQ(seen_options.method, CompressMethod::Deflate);
}

// One call fails the current record with the message and the elapsed time, clears current_job,
// raises an error toast built as "<kind> failed: <message>", and shows the message in the Error
// state.
TEST_F(Launchers, TaskErrorFailsTheRecordToastsAndShowsTheError) {
    h.app.archive_path = "/in/a.zip";
    start_test(h.app);
    h.advance(1.5);
    handle_task_error(h.app, "Test", "m");
    const JobRecord& record = h.app.jobs[0];
    ASSERT_TRUE(std::holds_alternative<JobFailed>(record.status));
    EXPECT_EQ(std::get<JobFailed>(record.status).message, "m");
    EXPECT_DOUBLE_EQ(*record.duration, 1.5);
    EXPECT_FALSE(h.app.current_job);
    ASSERT_EQ(h.app.toasts.size(), 1u);
    EXPECT_EQ(h.app.toasts[0].message, "Test failed: m");
    EXPECT_EQ(h.app.toasts[0].kind, ToastKind::Error);
    auto* error = std::get_if<state::Error>(&h.app.state);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "m");
}

}  // namespace
}  // namespace korvan
