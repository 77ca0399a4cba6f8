/*
 * Drives preview dispatch. trigger_preview_for_entry and trigger_fs_preview each pick a route and
 * then either refuse it with an error or queue a worker in the image or text lane.
 * poll_background_results takes finished results once per frame. In the fixture, the JobHarness
 * puts workers in h.queued instead of running them, so each test chooses which worker runs and
 * when, and a worker left in the queue stands for a stuck thread. The tests check that the newest
 * request wins, that stale results and errors are dropped, that lanes never exceed their bound,
 * and that textures outlive the frame that drew them. The last test uses real threads instead.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "gui/preview/preview_dispatch.hpp"
#include "gui/preview/preview_launchers.hpp"
#include "gui/window/polling.hpp"
#include "gui_support/headless_ui.hpp"
#include "gui_support/image_fixtures.hpp"
#include "jobs_harness.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::TempDir;

// Each instance adds one to the counter it is given and takes one away when destroyed, so the
// counter shows how many preview textures are still held.
class CountedTexture : public Texture {
public:
    explicit CountedTexture(int& alive) : alive_(alive) { ++alive_; }
    ~CountedTexture() override { --alive_; }
    void* id() const override { return nullptr; }

private:
    // Refers to the fixture's textures_alive.
    int& alive_;
};

class PreviewDispatch : public ::testing::Test {
protected:
    PreviewDispatch() {
        // Texture upload goes through this seam, so no graphics device is needed and every decoded
        // image ends up as a counted texture.
        app.seams.upload_texture = [this](const std::string&, const ImagePreviewData&) {
            return std::make_unique<CountedTexture>(textures_alive);
        };
    }
    // What the frame driver does each frame: take whatever finished.
    void frame() { poll_background_results(app); }
    enum class Which { Oldest, Newest };
    // Runs one queued worker and takes what it delivered. Running the newest
    // leaves the older ones queued, as if they were stuck.
    void finish_one(Which which = Which::Oldest) {
        // An ASSERT inside a void helper only returns from the helper, so the test goes on after a
        // failure here.
        ASSERT_FALSE(h.queued.empty());
        const bool newest = which == Which::Newest;
        // The work is moved out before its slot is popped; popping first would destroy it.
        auto work = std::move(newest ? h.queued.back() : h.queued.front());
        newest ? h.queued.pop_back() : h.queued.pop_front();
        work();
        // Without this frame the delivered result would wait in the app and the test would see
        // nothing shown.
        frame();
    }
    // Only these two fields make an archive count as open for entry previews; with no path, an
    // entry request fails with "No archive path".
    void open_zip(const fs::path& path, ArchiveFormat format = ArchiveFormat::Zip) {
        app.archive_path = path;
        app.archive_format = format;
    }

    test::JobHarness h;
    // The app lives inside the harness, which is why the fixture holds a reference to it.
    KorvanApp& app = h.app;
    TempDir dir;
    int textures_alive = 0;
};

// 20'971'520 bytes is exactly 20 MiB, the largest size accepted for images and archives. One byte
// more is refused, but a .log still goes to the text lane. The parquet and oversize errors come
// out whatever the format is, as the SevenZ parquet and 30 MiB Tar rows show. A nested .zip is
// listed in the text lane.
TEST_F(PreviewDispatch, EntryRequestsAreRoutedOrRefused) {
    enum class Lane { None, Image, Text };
    const struct {
        bool open;
        ArchiveFormat format;
        const char* path;
        std::uint64_t size;
        Lane lane;
        const char* error;
    } cases[] = {
        {true, ArchiveFormat::Zip, "x.png", 20'971'520, Lane::Image, nullptr},
        {true, ArchiveFormat::Zip, "x.png", 20'971'521, Lane::None, "File too large for preview (>20MB)"},
        {true, ArchiveFormat::Zip, "x.zip", 20'971'521, Lane::None, "File too large for preview (>20MB)"},
        {true, ArchiveFormat::Zip, "x.log", 20'971'521, Lane::Text, nullptr},
        {true, ArchiveFormat::Zip, "Photo.JPG", 0, Lane::Image, nullptr},
        {true, ArchiveFormat::Zip, "inner/x.zip", 10, Lane::Text, nullptr},
        {true, ArchiveFormat::Zip, "data/report.parquet", 10, Lane::None, "Parquet preview: coming soon"},
        {false, ArchiveFormat::Zip, "a.txt", 10, Lane::None, "No archive path"},
        {true, ArchiveFormat::SevenZ, "a.txt", 10, Lane::None, "Preview not supported for SevenZ format"},
        {true, ArchiveFormat::Rar, "x.png", 10, Lane::None, "Preview not supported for Rar format"},
        {true, ArchiveFormat::TarGz, "a.b c", 10, Lane::None, "Preview not supported for TarGz format"},
        {true, ArchiveFormat::Tar, "logo.png", 30u << 20, Lane::None, "File too large for preview (>20MB)"},
        {true, ArchiveFormat::SevenZ, "x.parquet", 10, Lane::None, "Parquet preview: coming soon"},
    };
    // Pre-increment gives the cases indices 1, 2, 3 and so on, so no case repeats the entry before
    // it and none is skipped as a repeated selection.
    std::size_t index = 0;
    for (const auto& c : cases) {
        reset_app(app);
        if (c.open) open_zip("/in/a.zip", c.format);
        // Clears the workers left by the previous case, so each case's count starts at zero.
        h.queued.clear();
        trigger_preview_for_entry(app, ++index, c.path, c.size);
        EXPECT_EQ(app.preview.entry_index, index);
        EXPECT_EQ(app.preview.image_lane.running, c.lane == Lane::Image) << c.path;
        EXPECT_EQ(app.preview.text_lane.running, c.lane == Lane::Text) << c.path;
        // An accepted request queues exactly one worker and a refused one queues none.
        EXPECT_EQ(h.queued.size(), c.lane == Lane::None ? 0u : 1u) << c.path;
        EXPECT_EQ(app.preview.error.value_or(""), c.error ? c.error : "") << c.path;
    }
}

TEST_F(PreviewDispatch, RepeatedSelectionIsIgnored) {
    open_zip("/in/a.zip");
    trigger_preview_for_entry(app, 4, "data/report.parquet", 10);
    trigger_preview_for_entry(app, 4, "data/report.parquet", 10);
    EXPECT_EQ(app.preview.error, "Parquet preview: coming soon");
    app.preview.error.reset();
    // The guard compares the selection itself, so clearing the error does not make the same entry
    // run again.
    trigger_preview_for_entry(app, 4, "data/report.parquet", 10);
    EXPECT_FALSE(app.preview.error) << "the same entry again does nothing, even after a failure";

    test::write_file(dir / "a.txt", "text");
    trigger_fs_preview(app, dir / "a.txt");
    trigger_fs_preview(app, dir / "a.txt");
    EXPECT_EQ(h.queued.size(), 1u);
    // A file selection resets entry_index, which is why a later entry selection at index 4 would
    // not count as a repeat.
    EXPECT_FALSE(app.preview.entry_index) << "the other kind of selection is cleared";
    finish_one();
    // Even after its result has arrived, the same path is still a repeat and queues nothing.
    trigger_fs_preview(app, dir / "a.txt");
    EXPECT_TRUE(h.queued.empty());
    trigger_fs_preview(app, dir.path());
    // The folder and the file each queue a worker. The folder's result is stale by the time it
    // arrives, so only the file's text is shown.
    trigger_fs_preview(app, dir / "a.txt");  // after another row, the first is previewed again
    finish_one();
    finish_one();
    ASSERT_TRUE(app.preview.text);
    EXPECT_EQ(app.preview.text->content, "text");
}

// The widths run from 4 (i = 0) to 53 (i = 49), so a width of 53 proves the newest picture was the
// one shown.
TEST_F(PreviewDispatch, NewestRequestWinsAndStaleResultsAreDropped) {
    const auto picture = [&](int i) {
        std::string name = "p";
        name += std::to_string(i);
        return dir / (name + ".png");
    };
    for (int i = 0; i < 50; ++i) test::write_file(picture(i), test::png_bytes(4 + i, 3));
    for (int i = 0; i < 50; ++i) trigger_fs_preview(app, picture(i));
    // Only the lane's bound of workers start. Requests made while the lane is full wait, and each
    // newer one replaces the one waiting before it.
    ASSERT_EQ(h.queued.size(), std::size_t(kImageLaneWorkers)) << "workers start up to the lane's bound";
    h.run_workers();  // the older requests' results arrive late
    // Taking the stale results frees the lane, and then the one waiting request, the newest, gets
    // its worker.
    frame();
    EXPECT_FALSE(app.preview.image) << "a result for an older request is not shown";
    ASSERT_EQ(h.queued.size(), 1u) << "the waiting (newest) request starts when the lane has room";
    finish_one();
    ASSERT_TRUE(app.preview.image);
    EXPECT_EQ(app.preview.image->width, 53u);
    // The bound's workers plus one for the newest request, a total the message counts as three.
    EXPECT_TRUE(h.queued.empty()) << "three workers in all for fifty requests";
    EXPECT_FALSE(preview_work_pending(app.preview));
}

// The older worker is never run, which stands for a thread that never returns.
TEST_F(PreviewDispatch, WorkerThatNeverReturnsHoldsBackNoLaterRequest) {
    test::write_file(dir / "stuck.txt", "never shown");
    test::write_file(dir / "next.txt", "next");
    trigger_fs_preview(app, dir / "stuck.txt");
    trigger_fs_preview(app, dir / "next.txt");
    // The newest text request starts at once because the text lane still has room beside the stuck
    // worker.
    ASSERT_EQ(h.queued.size(), 2u) << "the newest starts beside the stuck worker";
    finish_one(Which::Newest);
    ASSERT_TRUE(app.preview.text);
    EXPECT_EQ(app.preview.text->content, "next");
}

TEST_F(PreviewDispatch, StuckWorkersFillALaneOnlyUpToItsBound) {
    // These paths do not exist, but their workers are never run, so each one only holds a slot.
    for (int i = 0; i < kTextLaneWorkers + 2; ++i) trigger_fs_preview(app, dir / ("stuck" + std::to_string(i)));
    test::write_file(dir / "last.txt", "last");
    trigger_fs_preview(app, dir / "last.txt");
    frame();
    // The two requests past the bound never started. Each newer request replaced the waiting one,
    // so only "last" is still waiting.
    ASSERT_EQ(h.queued.size(), std::size_t(kTextLaneWorkers)) << "no more threads than the bound";
    EXPECT_TRUE(preview_work_pending(app.preview)) << "frames keep coming while the newest waits";
    finish_one();  // one stuck worker ends at last: the newest takes its place
    // The oldest slot was freed and given to "last", so the count is the bound again.
    ASSERT_EQ(h.queued.size(), std::size_t(kTextLaneWorkers));
    finish_one(Which::Newest);
    ASSERT_TRUE(app.preview.text);
    EXPECT_EQ(app.preview.text->content, "last");
}

TEST_F(PreviewDispatch, StaleErrorsAreDroppedToo) {
    // The .txt and .png requests go to different lanes, so both workers start together, and the
    // older one's failure arrives first.
    trigger_fs_preview(app, dir / "missing.txt");  // its worker will fail
    trigger_fs_preview(app, dir / "missing.png");  // another lane, started at once
    ASSERT_EQ(h.queued.size(), 2u);
    finish_one();
    EXPECT_FALSE(app.preview.error) << "the older request's error is not shown";
    finish_one();
    EXPECT_EQ(app.preview.error, "Preview failed: Read failed: No such file or directory");
}

TEST_F(PreviewDispatch, EntryPreviewsEndToEnd) {
    test::ZipBuilder b;
    // The zip lists readme first, so readme is entry 0 and photo is entry 1, matching the indices
    // passed below.
    b.add({.name = "docs/readme.md", .data = "# Title\n", .method = 8});
    b.add({.name = "img/photo.png", .data = test::png_bytes(20, 10), .method = 8});
    test::write_file(dir / "a.zip", b.bytes());
    open_zip(dir / "a.zip");
    trigger_preview_for_entry(app, 1, "img/photo.png", 1000);
    finish_one();
    ASSERT_TRUE(app.preview.image);
    EXPECT_EQ(app.preview.image->name, "img/photo.png");
    EXPECT_EQ(app.preview.image->entry_index, 1u);
    trigger_preview_for_entry(app, 0, "docs/readme.md", 8);
    // The new selection clears the old content at once, before its own worker has run.
    EXPECT_FALSE(app.preview.image) << "a new selection forgets the old content";
    finish_one();
    ASSERT_TRUE(app.preview.text);
    EXPECT_EQ(app.preview.text->content, "# Title\n");
}

TEST_F(PreviewDispatch, FoldersFifosAndDisguisedNames) {
    // A folder whose name ends in .zip is summarized as a folder, not opened as an archive.
    fs::create_directory(dir / "backup.zip");
    trigger_fs_preview(app, dir / "backup.zip");
    finish_one();
    ASSERT_TRUE(app.preview.text);
    EXPECT_TRUE(app.preview.text->content.starts_with("Folder: backup.zip\n")) << app.preview.text->content;

    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // A pipe is routed to the text lane, and its worker refuses it before opening it.
    trigger_fs_preview(app, dir / "pipe");
    finish_one();
    EXPECT_EQ(app.preview.error, "Read failed: not a regular file");

    test::write_file(dir / "big.png", "");
    // The file is a sparse file one byte over 20 MiB. The size check refuses it at once, with no
    // worker queued.
    ASSERT_EQ(::truncate((dir / "big.png").c_str(), 20'971'521), 0);
    trigger_fs_preview(app, dir / "big.png");
    EXPECT_EQ(app.preview.error, "File too large for preview (>20MB)");
    EXPECT_TRUE(h.queued.empty());
}

TEST_F(PreviewDispatch, FramesKeepComingWhileAWorkerRuns) {
    test::HeadlessUi ui;
    test::write_file(dir / "a.txt", "text");
    trigger_fs_preview(app, dir / "a.txt");
    const FrameIo waiting = ui.app_frame(app);
    ASSERT_TRUE(waiting.redraw_within);
    // While a worker runs, the frame asks for another redraw within 16 ms, so the result is picked
    // up by polling.
    EXPECT_LE(waiting.redraw_within->count(), 16) << "a worker cannot wake the window; its result is looked for";
    h.run_workers();
    const FrameIo taken = ui.app_frame(app);
    EXPECT_TRUE(app.preview.text);
    // Once the result is taken and nothing is pending, no timed redraw is asked for.
    EXPECT_FALSE(taken.redraw_within);
}

TEST_F(PreviewDispatch, TexturesOutliveTheFrameThatDrewThem) {
    test::write_file(dir / "a.png", test::png_bytes(4, 4));
    test::write_file(dir / "b.png", test::png_bytes(5, 5));
    trigger_fs_preview(app, dir / "a.png");
    finish_one();
    ASSERT_TRUE(app.preview.image);
    EXPECT_EQ(textures_alive, 1);
    // The new selection drops app.preview.image at once, but the frame may still refer to the
    // texture, so its release waits for the next poll.
    trigger_fs_preview(app, dir / "b.png");  // during a frame that drew a.png
    EXPECT_FALSE(app.preview.image);
    EXPECT_EQ(textures_alive, 1) << "still held until that frame has been rendered";
    frame();
    EXPECT_EQ(textures_alive, 0);
    finish_one();
    EXPECT_EQ(textures_alive, 1);
}

// Opens the pipe for writing and closes it at once: a reader blocked on it
// then sees its end, so a worker that did block ends with the test.
void release_blocked_readers(const fs::path& fifo) {
    // A non-blocking open for writing on a FIFO fails when no reader has it open, so a failure
    // here means nothing was blocked.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

// Polls frame by frame until `done` holds (or a generous bound passes).
template <class Done>
void poll_until(KorvanApp& app, Done done) {
    // The 20-second bound makes a hang fail its assertion instead of stopping the test run.
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    while (!done() && Clock::now() < give_up) {
        poll_background_results(app);
        // Sleeps 1 ms so the loop does not spin while worker threads run.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A pipe named x.zip is routed to an archive listing. The listing must report the pipe as not a
// regular file instead of blocking on it.
TEST(PreviewThreads, PipeNamedLikeAnArchiveHoldsBackNoLaterPreview) {
    TempDir dir;
    const fs::path pipe = dir / "x.zip";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    test::write_file(dir / "a.txt", "after the pipe");
    KorvanApp app;  // real worker threads
    const auto shown = [&] { return app.preview.text.has_value(); };

    trigger_fs_preview(app, pipe);
    poll_until(app, shown);
    // If nothing arrived in time, the fallback text appears in the failure message.
    const std::string listing = app.preview.text ? app.preview.text->content : "(the listing waited on the pipe)";
    EXPECT_TRUE(listing.ends_with("Failed to read archive: not a regular file: " + pipe.string() + "\n")) << listing;

    // The new selection clears the listing, so `shown` becomes true only when a.txt's text
    // arrives.
    trigger_fs_preview(app, dir / "a.txt");
    poll_until(app, shown);
    // Runs after the polling so that a worker that did block on the pipe still ends, whichever way
    // the test went.
    release_blocked_readers(pipe);
    ASSERT_TRUE(app.preview.text) << "a later preview waited on the pipe";
    EXPECT_EQ(app.preview.text->content, "after the pipe");
}

}  // namespace
}  // namespace korvan
