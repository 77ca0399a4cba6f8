// Real jobs on real threads with the real engine, started and superseded in
// quick bursts while frames are drawn; scripts/test-tsan runs this under
// ThreadSanitizer. After each burst the last job's result must arrive and be
// shown: a superseded job never delivers into the newer job's slot, and no
// result is lost.
#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "gui/core/jobs.hpp"
#include "gui/core/launchers.hpp"
#include "gui/core/workers.hpp"
#include "gui/preview/preview_dispatch.hpp"
#include "gui_support/headless_ui.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

// Sixty bursts of one to four launches each, over twelve source files.
constexpr int kBursts = 60;
constexpr std::size_t kFiles = 12;

// Detached workers, counted so that the test outlives every one of them.
class Workers {
public:
    // Waiting here keeps any detached thread from outliving the fixture.
    ~Workers() { wait_idle(); }
    std::function<void(std::function<void()>)> spawner() {
        return [this](std::function<void()> work) {
            ++live_;
            // The count rises before the thread starts and falls after the work returns, so
            // wait_idle never sees zero while work is pending.
            std::thread([this, work = std::move(work)] {
                work();
                --live_;
            }).detach();
        };
    }
    void wait_idle() const {
        while (live_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<int> live_{0};
};

// What the compression form starts once its options are confirmed.
void start_compress(KorvanApp& app, std::vector<std::string> inputs, fs::path output) {
    // Fresh progress and slot handles for each launch. The worker captures these by value, so an
    // older worker still holds the handles it was given.
    app.progress = ProgressCounter{};
    app.compress_slot = ResultSlot<CompressResult>{};
    app.job_started = app.seams.now();
    app.state = state::Compressing{};
    // The record is added before the worker is spawned, and current_job names it.
    app.current_job = add_job(app, output.filename().string(), "Compress");
    app.seams.spawn([ops = app.seams.engine, inputs = std::move(inputs), output = std::move(output),
                     slot = app.compress_slot, progress = app.progress] {
        run_compress_job(ops, inputs, output, CompressOptions{}, {}, slot, progress);
    });
}

// True while a launched job's result is still awaited; previews have no waiting state.
bool waiting(const KorvanApp& app) {
    return std::holds_alternative<state::Loading>(app.state) || std::holds_alternative<state::Extracting>(app.state) ||
           std::holds_alternative<state::Compressing>(app.state) || std::holds_alternative<state::Testing>(app.state);
}

enum class Kind { OpenZip, OpenTar, Extract, Test, Compress, Preview };

struct JobsStress : ::testing::Test {
    JobsStress() {
        std::vector<std::string> inputs;
        for (std::size_t i = 0; i < kFiles; ++i) {
            const fs::path file = dir / "src" / ("file" + std::to_string(i) + ".txt");
            fs::create_directories(file.parent_path());
            // File i holds 1000 + 100·i copies of one letter, for example 1000 'a's in file0 and
            // 2100 'l's in file11.
            test::write_file(file, std::string(1000 + 100 * i, char('a' + i)));
        }
        Progress progress{0};
        // The zip is built by the engine's own compressor, and the tar by the system tar run from
        // dir, so its entries sit under src/.
        EXPECT_TRUE(compress_files_parallel({(dir / "src").string()}, zip, {}, progress));
        EXPECT_EQ(test::run({"tar", "-czf", tar.string(), "src"}, dir.path()).status, 0);
        // Set after the archives are built, so only jobs started by the test run on these threads.
        app.seams.spawn = workers.spawner();
    }

    void start(Kind kind, int serial) {
        switch (kind) {
            case Kind::OpenZip: return open_archive(app, zip);
            case Kind::OpenTar: return open_archive(app, tar);
            case Kind::Extract: return start_extract(app, zip, dir / ("dest" + std::to_string(serial)));
            case Kind::Test:
                // start_test does nothing without an archive path, so it is set even when no
                // archive has been opened.
                app.archive_path = zip;
                return start_test(app);
            case Kind::Compress:
                return start_compress(app, {(dir / "src").string()}, dir / ("out" + std::to_string(serial) + ".zip"));
            case Kind::Preview:
                // A preview of the last listed entry is launched only when an archive is shown
                // with entries; a filesystem preview is always launched.
                if (auto* browsing = std::get_if<state::Browsing>(&app.state); browsing && !browsing->entries.empty()) {
                    const auto& entry = browsing->entries.back();
                    trigger_preview_for_entry(app, entry.index, std::string(entry.name), entry.size.value_or(0));
                }
                return trigger_fs_preview(app, dir / "src" / "file0.txt");
        }
    }

    // The state the last job of a burst must end in, with its own result.
    void expect_result_of(Kind kind, int serial) {
        switch (kind) {
            case Kind::OpenZip:
            case Kind::OpenTar: {
                auto* browsing = std::get_if<state::Browsing>(&app.state);
                ASSERT_NE(browsing, nullptr);
                EXPECT_EQ(app.total_files, kFiles);
                // The zip opens as Zip and the .tar.gz as TarGz.
                EXPECT_EQ(app.archive_format, kind == Kind::OpenZip ? ArchiveFormat::Zip : ArchiveFormat::TarGz);
                EXPECT_EQ(app.recent_archives.front(), kind == Kind::OpenZip ? zip : tar);
                return;
            }
            case Kind::Extract: {
                ASSERT_TRUE(std::holds_alternative<state::ExtractDone>(app.state));
                EXPECT_TRUE(fs::exists(dir / ("dest" + std::to_string(serial)) / "src" / "file0.txt"));
                // The open cases return above, since opening adds no record; the remaining cases
                // fall through to the record checks.
                break;
            }
            case Kind::Test: {
                auto* done = std::get_if<state::TestDone>(&app.state);
                ASSERT_NE(done, nullptr);
                EXPECT_EQ(done->result.passed, kFiles);
                break;
            }
            case Kind::Compress: {
                auto* done = std::get_if<state::CompressDone>(&app.state);
                ASSERT_NE(done, nullptr);
                EXPECT_EQ(done->result.output_files, std::vector<fs::path>{dir / ("out" + std::to_string(serial) + ".zip")});
                EXPECT_EQ(done->result.file_count, kFiles);
                break;
            }
            // Bursts ending in a preview never reach here, because the test loop skips them.
            case Kind::Preview: return;
        }
        EXPECT_FALSE(app.current_job);
        // The last job's record is the newest one, and it must be completed.
        EXPECT_TRUE(std::holds_alternative<JobCompleted>(app.jobs.back().status));
    }

    // The engine's pool runs on each job's own thread: the pool's library is
    // not instrumented, so work it moved between threads would look racy.
    tbb::global_control one_thread{tbb::global_control::max_allowed_parallelism, 1};
    test::TempDir dir;
    fs::path zip = dir / "a.zip";
    fs::path tar = dir / "b.tar.gz";
    Workers workers;  // destroyed before the folder: every worker has ended
    // Declared last, so the app is destroyed first and the workers are joined before the folder
    // goes.
    KorvanApp app;
};

TEST_F(JobsStress, SupersededJobsDeliverOnlyTheLastResult) {
    test::HeadlessUi ui;
    // A fixed seed makes every run draw the same sequence of bursts.
    std::mt19937 random(11);
    int serial = 0;
    for (int burst = 0; burst < kBursts; ++burst) {
        Kind last = Kind::Preview;
        // One to four launches per burst, each of a kind drawn uniformly from the six.
        const int starts = 1 + int(random() % 4);
        for (int i = 0; i < starts; ++i) {
            last = static_cast<Kind>(random() % 6);
            start(last, ++serial);
            // Zero to two frames between launches, so drawing and polling can fall between a
            // superseded launch and its successor.
            for (int frames = int(random() % 3); frames > 0; --frames) ui.app_frame(app);
        }
        // A preview has no state to wait for, so the next burst starts straight away.
        if (last == Kind::Preview) continue;
        // A result that never arrives ends the wait after 60 seconds and then fails the check
        // below, rather than hanging the run.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waiting(app) && std::chrono::steady_clock::now() < give_up) {
            (void)app.progress.load();
            ui.app_frame(app);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // A failed check stops the test at the burst that broke, and the burst number is logged.
        ASSERT_NO_FATAL_FAILURE(expect_result_of(last, serial)) << "burst " << burst;
    }
    // Superseded workers may still run; the test waits for them before it ends.
    workers.wait_idle();
    std::printf("[stress] %d jobs started in %d bursts\n", serial, kBursts);
}

}  // namespace
}  // namespace korvan
