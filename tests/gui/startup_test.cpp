/*
 * Checks startup: the command line is parsed into a list of paths with the first two picked out,
 * dispatch turns that line into the app's first state, leftover work folders are cleared and the
 * start style's spacing is set. The dispatch tests run on an app whose spawned workers are only
 * queued, so the queue's length tells how many background jobs a dispatch started, and none of
 * them runs.
 */
#include <gtest/gtest.h>

#include <deque>

#include "gui/core/startup.hpp"
#include "gui_support/fake_platform.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using test::TempDir;

// An app whose workers are queued, not run, and whose listing answers at once.
KorvanApp queued_app(std::deque<std::function<void()>>& queue) {
    KorvanApp app;
    // The lambda holds a reference to the caller's deque, so the deque must outlive the app.
    // Dispatch declares queue before app, so the deque is built first and destroyed last.
    app.seams.spawn = [&queue](std::function<void()> work) { queue.push_back(std::move(work)); };
    app.seams.engine.list = [](const fs::path&) -> Result<ArchiveListing> { return ArchiveListing{}; };
    return app;
}

// The program name goes first, as in a real argv. The pointers point into args, which lives until
// parse_command_line returns.
CommandLine line(std::vector<std::string> args) {
    std::vector<const char*> argv{"korvan"};
    for (const auto& a : args) argv.push_back(a.c_str());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineParse, KeepsEveryPathAndTheFirstTwo) {
    const CommandLine none = line({});
    EXPECT_TRUE(none.paths.empty());
    EXPECT_FALSE(none.first || none.second);
    // There are four arguments. Only the first two fill first and second, while paths keeps all
    // four in order.
    const CommandLine three = line({"a.zip", "out", "extra", "\xff\xfe.zip"});
    EXPECT_EQ(three.paths.size(), 4u);
    EXPECT_EQ(three.first, fs::path("a.zip"));
    EXPECT_EQ(three.second, fs::path("out"));
    EXPECT_EQ(three.paths[3].native(), "\xff\xfe.zip");  // raw bytes kept
}

class Dispatch : public testing::Test {
protected:
    void SetUp() override {
        // The archive begins with the ZIP signature followed by 60 zero bytes, and the text file
        // holds plain text, so the two differ in content as well as in suffix.
        test::write_file(archive, std::string("PK\x03\x04", 4) + std::string(60, '\0'));
        test::write_file(text, "hello\n");
        fs::create_directory(folder);
    }
    TempDir dir;
    fs::path archive = dir / "a.zip";
    fs::path text = dir / "notes.txt";
    fs::path folder = dir / "photos";
    std::deque<std::function<void()>> queue;
    KorvanApp app = queued_app(queue);
};

TEST_F(Dispatch, NoArgumentsShowsTheDropZone) {
    dispatch_command_line(app, line({}));
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
    EXPECT_TRUE(queue.empty());
}

TEST_F(Dispatch, OneArchiveOpensIt) {
    dispatch_command_line(app, line({archive.native()}));
    EXPECT_TRUE(std::holds_alternative<state::Loading>(app.state));
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(Dispatch, ArchiveAndFolderExtractIntoTheFolderIgnoringTheRest) {
    const fs::path dest = dir / "dest";
    // dest does not exist yet. The third path, a text file, is left out, and the app only extracts
    // into dest.
    dispatch_command_line(app, line({archive.native(), dest.native(), text.native()}));
    EXPECT_TRUE(std::holds_alternative<state::Extracting>(app.state));
    EXPECT_EQ(app.extract_dest, dest);
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(Dispatch, NonArchiveFirstOpensTheCompressionFormWithEveryPath) {
    struct Case {
        std::vector<fs::path> paths;
    };
    const Case cases[] = {
        {{text, archive}},           // a text file first, then an archive
        {{folder}},                  // a folder without an archive suffix
        {{dir / "missing.txt"}},     // a path that does not exist
    };
    for (const Case& c : cases) {
        // Each case gets a new app but shares the same queue, so the final check covers all three
        // cases: none of them spawns a worker.
        KorvanApp fresh = queued_app(queue);
        std::vector<std::string> args;
        for (const auto& p : c.paths) args.push_back(p.native());
        dispatch_command_line(fresh, line(args));
        const auto* form = std::get_if<state::CompressSetup>(&fresh.state);
        ASSERT_NE(form, nullptr) << args[0];
        EXPECT_EQ(form->inputs, c.paths);
    }
    EXPECT_TRUE(queue.empty());
}

TEST(WorkFoldersAtStart, LeftoversUnderThePrivateBaseAreRemoved) {
    TempDir base;
    test::FakePlatform platform;
    platform.base = base.path();
    test::write_file(base / "korvan_view" / "old.txt", "x");
    clear_work_folders_at_start(platform);
    EXPECT_FALSE(fs::exists(base / "korvan_view"));
    clear_work_folders_at_start(platform);  // already gone: no message, no failure
}

TEST(StartStyle, MarginsSpacingAndButtonPadding) {
    ImGuiStyle style;
    apply_start_style(style);
    EXPECT_EQ(style.WindowPadding.x, 12);
    EXPECT_EQ(style.WindowPadding.y, 12);
    EXPECT_EQ(style.ItemSpacing.x, 8);
    EXPECT_EQ(style.ItemSpacing.y, 6);
    EXPECT_EQ(style.FramePadding.x, 12);
    EXPECT_EQ(style.FramePadding.y, 4);
}

}  // namespace
}  // namespace korvan
