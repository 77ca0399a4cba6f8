#include <gtest/gtest.h>

#include "gui/platform/macos_programs.hpp"
#include "gui/platform/native_dialogs.hpp"
#include "gui_support/fake_platform.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using platform::ProcessOutput;
using test::FakePlatform;

// The second field stays false here; only the timed-out case below sets it true.
ProcessOutput answer(int status, std::string out) { return {status, false, std::move(out), {}}; }

// A platform on which no program can be started.
class NoSpawnPlatform : public FakePlatform {
public:
    // Calls are still recorded, marked as waited here and as detached below, so tests can count
    // attempts even though every start fails.
    Result<ProcessOutput> run_and_wait(const std::vector<std::string>& argv, std::chrono::milliseconds) override {
        calls.push_back({argv, true});
        return fail("No such file or directory");
    }
    Result<void> spawn_detached(const std::vector<std::string>& argv) override {
        calls.push_back({argv, false});
        return fail("Permission denied");
    }
};

bool has_arg(const std::vector<std::string>& argv, const std::string& arg) {
    return std::find(argv.begin(), argv.end(), arg) != argv.end();
}

TEST(ChooserOutput, SplitsTrimsAndSkipsEmptyLines) {
    struct Case {
        std::string out;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"", {}},
        {"  \n\n", {}},
        {"/a/b\n", {"/a/b"}},
        {"/a\r\n\n/b c\r\n/d\n", {"/a", "/b c", "/d"}},
        {"\n /x \n", {"/x"}},
        {"/caf\xe9.txt\n", {"/caf\xe9.txt"}},  // a Latin-1 name keeps its bytes
    };
    // Lines split on \n, with a trailing \r and surrounding spaces trimmed. Blank lines are
    // dropped, and bytes that are not UTF-8 pass through unchanged.
    for (const auto& c : cases) EXPECT_EQ(platform::parse_chooser_output(c.out), c.paths) << c.out;
}

TEST(PickFilesAndFolders, AsksTheKindThenChoosesInThatMode) {
    test::TempDir dir;
    test::write_file(dir / "one", "1");
    test::write_file(dir / "two", "2");
    fs::create_directory(dir / "three");
    FakePlatform os;
    // Both dialogs run through env, so they draw from the same queue in order. The question
    // answers with status 1 and the kind on stdout, and the chooser answers with status 0 and one
    // path per line.
    os.answers["env"] = {answer(1, "Files\n"),
                         answer(0, (dir / "two").native() + "\n" + (dir / "three").native() + "\n" +
                                       (dir / "one").native() + "\n")};
    auto paths = platform::pick_files_and_folders(os);
    ASSERT_TRUE(paths);
    // Paths keep the chooser's order and are not sorted; all three exist, so none are dropped.
    EXPECT_EQ(*paths, (std::vector<fs::path>{dir / "two", dir / "three", dir / "one"}));
    ASSERT_EQ(os.calls.size(), 2u);
    const auto& question = os.calls[0].argv;
    // Every zenity run is prefixed with env GSETTINGS_BACKEND=memory.
    EXPECT_EQ(std::vector<std::string>(question.begin(), question.begin() + 3),
              (std::vector<std::string>{"env", "GSETTINGS_BACKEND=memory", "zenity"}));
    EXPECT_TRUE(has_arg(question, "--text=Select files or folders to compress"));
    const auto& chooser = os.calls[1].argv;
    EXPECT_TRUE(has_arg(chooser, "--multiple"));
    EXPECT_TRUE(has_arg(chooser, "--separator=\n"));
    // Files mode means the chooser is run without --directory.
    EXPECT_FALSE(has_arg(chooser, "--directory"));
}

TEST(PickFilesAndFolders, FoldersModeAndMissingPathsDropped) {
    test::TempDir dir;
    FakePlatform os;
    // The kind has no trailing newline and is still recognised. The first path does not exist on
    // disk and is filtered out.
    os.answers["env"] = {answer(1, "Folders"), answer(0, (dir / "gone").native() + "\n" + dir.path().native())};
    auto paths = platform::pick_files_and_folders(os);
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, std::vector<fs::path>{dir.path()});
    EXPECT_TRUE(has_arg(os.calls[1].argv, "--directory"));
}

TEST(PickFilesAndFolders, CancelGivesNothing) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::deque<ProcessOutput> answers;
        std::size_t calls;
    };
    // A dismissed question stops after one call, while a cancelled chooser stops after two. A
    // timed-out chooser gives nothing even though its output names an existing folder. A result
    // with every path missing counts as a cancel rather than an empty list.
    const Case cases[] = {
        {"question dismissed", {answer(1, "")}, 1},
        {"chooser cancelled", {answer(1, "Files"), answer(1, "")}, 2},
        {"chooser timed out", {answer(1, "Files"), ProcessOutput{-1, true, dir.path().native(), {}}}, 2},
        {"only missing paths", {answer(1, "Files"), answer(0, (dir / "nope").native())}, 2},
    };
    for (const auto& c : cases) {
        FakePlatform os;
        os.answers["env"] = c.answers;
        EXPECT_FALSE(platform::pick_files_and_folders(os)) << c.what;
        EXPECT_EQ(os.calls.size(), c.calls) << c.what;
    }
    NoSpawnPlatform broken;
    // A platform that cannot start zenity also gives nothing.
    EXPECT_FALSE(platform::pick_files_and_folders(broken));
}

TEST(OpenFileWithFallback, DefaultApplicationThenTextEditor) {
    FakePlatform os;
    os.programs = {"gio", "mousepad", "kate"};
    // A falsy result means no error; on failure the function returns a message, as the next test
    // shows.
    EXPECT_FALSE(platform::open_file_with_fallback(os, "/tmp/a.txt"));
    ASSERT_EQ(os.calls.size(), 1u);
    EXPECT_EQ(os.calls[0].argv, (std::vector<std::string>{"gio", "open", "/tmp/a.txt"}));
    // gio is listed, so the default application is tried with gio open and waited on for its
    // status.
    EXPECT_TRUE(os.calls[0].waited);

    os.calls.clear();
    os.answers["gio"] = {answer(4, "")};
    // A nonzero status from gio falls back to a text editor. mousepad is picked over kate, it is
    // given only the path, and it is started detached.
    EXPECT_FALSE(platform::open_file_with_fallback(os, "/tmp/no-app.xyz"));
    ASSERT_EQ(os.calls.size(), 2u);
    EXPECT_EQ(os.calls[1].argv, (std::vector<std::string>{"mousepad", "/tmp/no-app.xyz"}));
    EXPECT_FALSE(os.calls[1].waited);
}

TEST(OpenFileWithFallback, ErrorsNameTheCause) {
    NoSpawnPlatform broken;
    // A start failure is reported with the platform's own message behind the "Cannot open file:"
    // prefix.
    EXPECT_EQ(platform::open_file_with_fallback(broken, "/x"), "Cannot open file: No such file or directory");

    FakePlatform no_editor;
    no_editor.answers["xdg-open"] = {answer(2, "")};
    // Without gio in the program list, xdg-open is used for the default application. When it fails
    // and no editor is listed, the error says so.
    EXPECT_EQ(platform::open_file_with_fallback(no_editor, "/x"), "Cannot open file: no text editor is installed");
    EXPECT_EQ(no_editor.calls[0].argv, (std::vector<std::string>{"xdg-open", "/x"}));
}

TEST(FileManager, ShowsThroughDbusElseOpensTheFolder) {
    FakePlatform os;
    os.programs = {"gdbus", "gio"};
    ASSERT_TRUE(platform::reveal_in_file_manager(os, "/data/it's 100%.zip"));
    ASSERT_EQ(os.calls.size(), 1u);
    EXPECT_TRUE(has_arg(os.calls[0].argv, "org.freedesktop.FileManager1.ShowItems"));
    // The path goes into a file URI inside a D-Bus string array, with the apostrophe, the space
    // and the percent sign percent-encoded.
    EXPECT_TRUE(has_arg(os.calls[0].argv, "['file:///data/it%27s%20100%25.zip']"));

    os.calls.clear();
    os.answers["gdbus"] = {answer(1, "")};
    ASSERT_TRUE(platform::reveal_in_file_manager(os, "/data/a.zip"));
    ASSERT_EQ(os.calls.size(), 2u);
    // When gdbus fails, the fallback opens the file's parent folder with gio, detached.
    EXPECT_EQ(os.calls[1].argv, (std::vector<std::string>{"gio", "open", "/data"}));
    EXPECT_FALSE(os.calls[1].waited);

    FakePlatform bare;
    ASSERT_TRUE(platform::show_folder(bare, "/data/out"));
    ASSERT_EQ(bare.calls.size(), 1u);
    // With neither gdbus nor gio listed, show_folder uses xdg-open.
    EXPECT_EQ(bare.calls[0].argv, (std::vector<std::string>{"xdg-open", "/data/out"}));

    NoSpawnPlatform broken;
    auto shown = platform::show_folder(broken, "/data/out");
    ASSERT_FALSE(shown);
    // Unlike open_file_with_fallback, show_folder passes the platform's error message through
    // without a prefix.
    EXPECT_EQ(shown.error().message(), "Permission denied");
}

TEST(NativeDialogs, ArgumentsAndAnswers) {
    FakePlatform os;
    // All three dialogs run zenity through env, so the queued answers are consumed in the order of
    // the calls below.
    os.answers["env"] = {answer(0, "/a.zip\n/b.7z\n"), answer(0, "/out/x.zip\n"), answer(0, "/dest\n")};
    auto files = platform::open_files_dialog(os, {"Archives", {"zip", "7z"}});
    ASSERT_TRUE(files);
    EXPECT_EQ(*files, (std::vector<fs::path>{"/a.zip", "/b.7z"}));
    // A filter becomes "Name | *.ext ..." with one glob per extension.
    EXPECT_TRUE(has_arg(os.calls[0].argv, "--file-filter=Archives | *.zip *.7z"));
    EXPECT_TRUE(has_arg(os.calls[0].argv, "--multiple"));

    EXPECT_EQ(platform::save_file_dialog(os, "my archive.zip"), fs::path("/out/x.zip"));
    EXPECT_TRUE(has_arg(os.calls[1].argv, "--save"));
    EXPECT_TRUE(has_arg(os.calls[1].argv, "--filename=my archive.zip"));

    EXPECT_EQ(platform::pick_folder_dialog(os, "/home/u"), fs::path("/dest"));
    EXPECT_TRUE(has_arg(os.calls[2].argv, "--directory"));
    // The starting folder is given a trailing slash so the chooser opens inside it.
    EXPECT_TRUE(has_arg(os.calls[2].argv, "--filename=/home/u/"));

    os.answers["env"] = {answer(1, ""), answer(0, "\n")};
    // A status of 1 from the save dialog counts as a cancel.
    EXPECT_FALSE(platform::save_file_dialog(os, "x.zip"));
    // Output of only a newline yields no folder. An empty start folder adds no --filename
    // argument, not even a bare "/".
    EXPECT_FALSE(platform::pick_folder_dialog(os, ""));
    EXPECT_FALSE(has_arg(os.calls.back().argv, "--filename=/"));
}

}  // namespace
}  // namespace korvan
