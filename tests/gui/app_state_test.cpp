/*
 * Checks the start state of KorvanApp and what reset_app restores, how the default pane folder
 * follows HOME, and the output path and fields that make_compress_setup proposes. HomeGuard
 * changes HOME for one test and puts it back in its destructor. This lets a test set HOME, empty
 * it or remove it without affecting later tests. The output path rules run as a parameterized
 * suite whose rows pair inputs and a HOME value with the path expected.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/app.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

// Sets or unsets HOME for one test.
class HomeGuard {
public:
    // Saves any current HOME first. A null value removes the variable rather than setting it
    // empty, and the root and empty-path tests below rely on that difference.
    explicit HomeGuard(const char* value) {
        if (const char* old = std::getenv("HOME")) saved_ = old;
        if (value) ::setenv("HOME", value, 1); else ::unsetenv("HOME");
    }
    ~HomeGuard() {
        // Restores the saved value, or unsets HOME if it was unset when the guard was made.
        if (saved_) ::setenv("HOME", saved_->c_str(), 1); else ::unsetenv("HOME");
    }

private:
    std::optional<std::string> saved_;
};

TEST(KorvanAppDefault, StartState) {
    // Both panes are expected to open exactly at this HOME value, and nothing is pending or recent
    // at start.
    HomeGuard home("/home/tester");
    KorvanApp app;
    EXPECT_TRUE(std::holds_alternative<state::DropZone>(app.state));
    EXPECT_EQ(app.target_pane.current_dir, "/home/tester");
    EXPECT_EQ(app.left_pane.current_dir, "/home/tester");
    EXPECT_FLOAT_EQ(app.split_ratio, 0.5f);
    EXPECT_EQ(app.palette, light_palette());
    EXPECT_FALSE(app.dark_mode);
    EXPECT_TRUE(app.toasts.empty() && app.jobs.empty() && app.recent_archives.empty());
    EXPECT_EQ(app.archive_format, ArchiveFormat::Zip);
    EXPECT_FALSE(app.archive_path || app.current_job || app.pending_dialog || app.pending_close);
    EXPECT_EQ(app.progress.load(), 0u);
}

TEST(KorvanAppDefault, FreshSlotsAreNotShared) {
    KorvanApp a, b;
    // same_as compares identity, not value: each app must hold its own open slot and progress
    // counter.
    EXPECT_FALSE(a.open_slot.same_as(b.open_slot));
    EXPECT_FALSE(a.progress.same_as(b.progress));
}

TEST(KorvanAppDefault, PanesStartAtRootWithoutHome) {
    HomeGuard home(nullptr);
    EXPECT_EQ(TargetPaneState::make_default().current_dir, "/");
}

// An empty HOME stays an empty path instead of falling back to root as an unset HOME does.
TEST(KorvanAppDefault, EmptyHomeGivesEmptyPath) {
    HomeGuard home("");
    EXPECT_EQ(TargetPaneState::make_default().current_dir, "");
}

// A HOME that is not valid UTF-8 falls back to root, the same as an unset HOME.
TEST(KorvanAppDefault, InvalidUtf8HomeGivesRoot) {
    HomeGuard home("/home/\xff");
    EXPECT_EQ(TargetPaneState::make_default().current_dir, "/");
}

TEST(KorvanAppReset, RestoresStartValues) {
    KorvanApp app;
    app.recent_archives.push_back("/a.zip");
    app.dark_mode = true;
    app.palette = dark_palette();
    reset_app(app);
    EXPECT_TRUE(app.recent_archives.empty());
    EXPECT_FALSE(app.dark_mode);
    EXPECT_EQ(app.palette, light_palette());
}

// An archive of the default name already there is not proposed again.
TEST(CompressSetupOutputFree, DefaultNameIsFreeBesideOlderArchives) {
    test::TempDir dir;
    fs::create_directories(dir / "data");
    test::write_file(dir / "data.zip", "the user's");
    // The existing data.zip takes the default name, so the proposal steps to the suffix " 2".
    EXPECT_EQ(make_compress_setup({dir / "data"}).output_path, (dir / "data 2.zip").native());
    fs::create_symlink(dir / "nowhere", dir / "data 2.zip");  // a dangling link takes its name too
    // The name data 2.zip is held by a link whose target does not exist, and it still counts as
    // taken, so the next free name is data 3.zip.
    EXPECT_EQ(make_compress_setup({dir / "data"}).output_path, (dir / "data 3.zip").native());
}

struct OutputCase {
    std::vector<fs::path> inputs;
    const char* home;
    std::string expected;
};

class CompressSetupOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(CompressSetupOutput, DefaultPath) {
    const auto& c = GetParam();
    HomeGuard home(c.home);
    const auto setup = make_compress_setup(c.inputs);
    EXPECT_EQ(setup.output_path, c.expected);
    EXPECT_EQ(setup.inputs, c.inputs);
}

// Worked rules: one file drops its last extension (b.tar.gz gives b.tar.zip), a folder with or
// without a trailing slash adds .zip, several files are named after their shared parent, no inputs
// give /tmp/archive.zip, and the root input falls back to HOME, or to /tmp when HOME is unset.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompressSetupOutput,
    ::testing::Values(
        OutputCase{{}, "/home/t", "/tmp/archive.zip"},
        OutputCase{{"/Users/x/Docs/report.pdf"}, "/home/t", "/Users/x/Docs/report.zip"},
        OutputCase{{"/Users/x/Photos"}, "/home/t", "/Users/x/Photos.zip"},
        OutputCase{{"/Users/x/Photos/"}, "/home/t", "/Users/x/Photos.zip"},
        OutputCase{{"/a/b.tar.gz"}, "/home/t", "/a/b.tar.zip"},
        OutputCase{{"/Users/x/Docs/a.txt", "/Users/x/Docs/b.txt"}, "/home/t", "/Users/x/Docs/Docs.zip"},
        OutputCase{{"/x/.bashrc"}, "/home/t", "/x/.bashrc.zip"},
        OutputCase{{"/"}, nullptr, "/tmp/archive.zip"},
        OutputCase{{"/"}, "/home/t", "/home/t/archive.zip"},
        OutputCase{{"report.pdf"}, "/home/t", "report.zip"},
        OutputCase{{"/a.txt", "/b.txt"}, "/home/t", "/archive.zip"},
        OutputCase{{"/x/.."}, "/home/t", "/x/archive.zip"}));

// The split fields already hold values while split_enabled is false, so turning splitting on
// starts from them.
TEST(CompressSetupFields, FirstValues) {
    const auto setup = make_compress_setup({"/a/b.txt"});
    EXPECT_FALSE(setup.selected_preset);
    EXPECT_EQ(setup.split_size_text, "100");
    EXPECT_EQ(setup.level, 0);
    EXPECT_FALSE(setup.split_enabled || setup.encrypt);
    EXPECT_TRUE(setup.skip_macos_metadata);
    EXPECT_EQ(setup.split_unit, 1);
    EXPECT_EQ(setup.encryption, EncryptionKind::Aes256);
    EXPECT_EQ(setup.method, CompressMethod::Auto);
}

}  // namespace
}  // namespace korvan
