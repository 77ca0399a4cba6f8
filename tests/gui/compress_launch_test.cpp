// "Create Archive" through the compress job to the done view, with the real
// engine: splitting and encryption as the form asked, checked by another tool.
#include <gtest/gtest.h>

#include "gui/core/launchers.hpp"
#include "gui/window/compress_form.hpp"
#include "gui/window/polling.hpp"
#include "jobs_harness.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

// JobHarness supplies the app, a clock and the queue of worker jobs. form() reads the compress
// form out of app.state with std::get, so it throws unless the state was set to CompressSetup
// first.
struct CompressLaunch : ::testing::Test {
    test::JobHarness h;
    KorvanApp& app = h.app;
    test::TempDir dir;

    state::CompressSetup& form() { return std::get<state::CompressSetup>(app.state); }
};

TEST_F(CompressLaunch, GivesTheJobFreshHandlesAndARecord) {
    // These copies of the old slot and counter show that a launch replaces both handles instead of
    // reusing them.
    const ResultSlot<CompressResult> old_slot = app.compress_slot;
    const ProgressCounter old_counter = app.progress;
    start_compress(app, {dir / "a"}, dir / "out" / "new.zip", CompressOptions{});
    EXPECT_TRUE(std::holds_alternative<state::Compressing>(app.state));
    EXPECT_FALSE(app.compress_slot.same_as(old_slot));
    EXPECT_FALSE(app.progress.same_as(old_counter));
    EXPECT_EQ(app.job_started, h.clock);
    EXPECT_EQ(app.archive_name, "new.zip");
    ASSERT_EQ(app.current_job, 0u);
    EXPECT_EQ(app.jobs[0].kind, "Compress");
    EXPECT_EQ(h.queued.size(), 1u);

    // The output path here ends in "..", which is no ordinary file name, so archive_name must stay
    // empty.
    start_compress(app, {dir / "a"}, dir / "..", CompressOptions{});
    EXPECT_TRUE(app.archive_name.empty()) << "no ordinary file name";
}

TEST_F(CompressLaunch, SplitAndEncryptedArchiveFromTheForm) {
    if (!test::have_tool("7zz")) GTEST_SKIP() << "no 7zz";
    std::string data;
    // Each value i * 7919 % 10007 is below 10007, so it has at most five digits. For example, i =
    // 2 gives 15838 % 10007 = 5831.
    for (int i = 0; i < 3000; ++i) data += std::to_string(i * 7919 % 10007);  // about 12 KiB, compressible
    test::write_file(dir / "src" / "numbers.txt", data);
    test::write_file(dir / "src" / "sub" / "note.txt", "note");
    app.state = make_compress_setup({dir / "src"});
    form().output_path = "parts.zip";
    form().split_enabled = true;
    form().split_size_text = "2";
    form().split_unit = 0;  // KB
    form().encrypt = true;
    form().password = "pw-42";
    form().method = CompressMethod::Store;  // 12 KiB of parts, so several of them

    create_archive_from_form(app);
    ASSERT_TRUE(std::holds_alternative<state::Compressing>(app.state));
    h.run_workers();
    poll_background_results(app);
    const auto* done = std::get_if<state::CompressDone>(&app.state);
    ASSERT_TRUE(done) << (std::holds_alternative<state::Error>(app.state) ? std::get<state::Error>(app.state).message
                                                                           : "still running");
    EXPECT_EQ(done->result.file_count, 2u);
    // A 2 KB split of roughly 12 KiB stored gives at least six parts. The first part takes the
    // stem of parts.zip and is named parts.001.
    ASSERT_GE(done->result.output_files.size(), 6u);
    EXPECT_EQ(done->result.output_files[0], dir / "parts.001");
    EXPECT_FALSE(fs::exists(dir / "parts.zip")) << "the whole archive gives way to its parts";

    // The parts are joined in order so that 7zz can test them as one archive. The right password
    // must pass and a wrong one must fail, which shows that encryption took effect.
    std::string joined;
    for (const auto& part : done->result.output_files) {
        // 2048 bytes is the form's "2" KB, so this unit counts 1024 bytes.
        EXPECT_LE(fs::file_size(part), 2048u);
        joined += test::read_file(part);
    }
    test::write_file(dir / "joined.zip", joined);
    const auto tested = test::run({"7zz", "t", "-ppw-42", (dir / "joined.zip").native()});
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(test::run({"7zz", "t", "-pwrong", (dir / "joined.zip").native()}).status, 0);
}

}  // namespace
}  // namespace korvan
