// Double-clicking a file entry: nested archives open in place, other files go
// to the default application, each through a private copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/core/archive_view.hpp"
#include "gui_support/fake_platform.hpp"
#include "lib/engine.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace korvan {
namespace {

using test::ZipBuilder;

// A one-entry zip built in memory, stored inside the outer archive and compared against the copy
// extracted from it.
std::string inner_zip() {
    ZipBuilder b;
    b.add({.name = "deep.txt", .data = "deep"});
    return b.bytes();
}

// Every test starts with outer.zip written and listed in Browsing. Spawn discards its task, so no
// background work runs, and platform calls are only recorded.
struct NestedFixture : ::testing::Test {
    test::TempDir dir;
    test::FakePlatform os;
    KorvanApp app;
    fs::path outer = dir / "outer.zip";

    NestedFixture() {
        os.base = dir / "work";
        app.seams.platform = &os;
        app.seams.spawn = [](std::function<void()>) {};
        ZipBuilder b;
        // Entry indices follow the order of adding: 0 is the nested zip, 1 a non-archive named
        // .zip, 2 a text file, 3 an entry with crc 1, and 4 a name ending in "..".
        b.add({.name = "dir/inner.zip", .data = inner_zip(), .method = 8});
        b.add({.name = "fake.zip", .data = "not an archive"});
        b.add({.name = "docs/notes.txt", .data = "new notes", .method = 8});
        b.add({.name = "bad.txt", .data = "damaged", .crc = 1});
        b.add({.name = "a/..", .data = "x"});
        test::write_file(outer, b.bytes());
        open(outer);
    }
    void open(const fs::path& path) {
        app.archive_path = path;
        auto listing = list_entries(path).value();
        // The selection and other state fields are left empty between the entries and the names
        // taken from the listing.
        app.state = state::Browsing{std::move(listing.entries), {}, {}, {}, std::move(listing.names)};
    }
    std::vector<std::string> opened_files() const {
        std::vector<std::string> files;
        // The last argv element of each recorded call is the file that was handed to the opener.
        for (const auto& call : os.calls) files.push_back(call.argv.back());
        return files;
    }
    std::string last_toast() const { return app.toasts.empty() ? "" : app.toasts.back().message; }
};

// The parent path is pushed onto archive_stack, the copy becomes archive_path, and loading starts
// on it with no toast.
TEST_F(NestedFixture, NestedArchiveIsCopiedPrivatelyAndOpenedInPlace) {
    handle_archive_double_click(app, 0, "dir/inner.zip");
    const fs::path copy = os.base / "korvan_nested" / "inner.zip";
    EXPECT_EQ(app.archive_stack, std::vector<fs::path>{outer});
    EXPECT_EQ(app.archive_path, copy);
    EXPECT_TRUE(std::holds_alternative<state::Loading>(app.state));
    EXPECT_EQ(test::read_file(copy), inner_zip());
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    // The copy is created readable and writable by the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The copy's folder holds exactly one entry: the copy itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(copy.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(app.toasts.empty());
}

TEST_F(NestedFixture, OtherFilesGoToTheDefaultApplication) {
    // fake.zip ends up in korvan_nested, yet it is still handed to the opener, while notes.txt
    // goes to korvan_view. Neither changes the browsed archive.
    handle_archive_double_click(app, 1, "fake.zip");  // named like an archive, but is none
    handle_archive_double_click(app, 2, "docs/notes.txt");
    EXPECT_EQ(opened_files(), (std::vector<std::string>{(os.base / "korvan_nested" / "fake.zip").native(),
                                                        (os.base / "korvan_view" / "notes.txt").native()}));
    EXPECT_EQ(test::read_file(os.base / "korvan_view" / "notes.txt"), "new notes");
    EXPECT_TRUE(app.archive_stack.empty());
    EXPECT_EQ(app.archive_path, outer);
    EXPECT_TRUE(std::holds_alternative<state::Browsing>(app.state));
}

TEST_F(NestedFixture, ACopyStillOpenElsewhereIsReplacedNotTruncated) {
    const fs::path copy = os.base / "korvan_view" / "notes.txt";
    test::write_file(copy, "old notes");
    // This descriptor keeps the old file open across the double-click.
    const int held = ::open(copy.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    handle_archive_double_click(app, 2, "docs/notes.txt");
    char buffer[32] = {};
    // 9 is the length of "old notes". The held descriptor still reads the old content while the
    // path now reads the new, so a new file took the name.
    EXPECT_EQ(::pread(held, buffer, sizeof buffer, 0), 9);
    EXPECT_EQ(std::string(buffer), "old notes");
    ::close(held);
    EXPECT_EQ(test::read_file(copy), "new notes");
}

// The browsed archive is itself korvan_nested/inner.zip, so its inner.zip goes to the subfolder
// "2". The parent stays intact and on the stack.
TEST_F(NestedFixture, ANestedArchiveNamedLikeItsParentKeepsTheWayBack) {
    const fs::path parent = os.base / "korvan_nested" / "inner.zip";
    ZipBuilder b;
    b.add({.name = "inner.zip", .data = inner_zip()});
    test::write_file(parent, b.bytes());
    app.archive_stack = {outer};
    open(parent);
    handle_archive_double_click(app, 0, "inner.zip");
    EXPECT_EQ(app.archive_stack, (std::vector<fs::path>{outer, parent}));
    EXPECT_EQ(app.archive_path, os.base / "korvan_nested" / "2" / "inner.zip");
    EXPECT_EQ(test::read_file(parent), b.bytes());
}

TEST_F(NestedFixture, FailuresAreToastsAndLeaveNothingBehind) {
    handle_archive_double_click(app, 3, "bad.txt");
    // A checksum failure is an Error toast, and korvan_view is left empty.
    EXPECT_EQ(last_toast(), "Extract failed: Invalid checksum");
    EXPECT_EQ(app.toasts.back().kind, ToastKind::Error);
    EXPECT_TRUE(fs::is_empty(os.base / "korvan_view"));

    handle_archive_double_click(app, 4, "a/..");
    EXPECT_TRUE(last_toast().starts_with("Write temp file failed: ")) << last_toast();

    test::write_file(dir / "seven.7z", std::string("7z\xBC\xAF\x27\x1C", 6) + std::string(64, '\0'));
    app.archive_path = dir / "seven.7z";
    handle_archive_double_click(app, 0, "a.txt");
    EXPECT_TRUE(last_toast().starts_with("Extract failed: invalid Zip archive")) << last_toast();

    // A base under a regular file cannot be created, so the failure is reported before any
    // platform call is recorded.
    os.base = dir / "outer.zip" / "under-a-file";
    handle_archive_double_click(app, 2, "docs/notes.txt");
    EXPECT_TRUE(last_toast().starts_with("Cannot create temp dir: ")) << last_toast();
    EXPECT_TRUE(os.calls.empty());

    const std::size_t toasts = app.toasts.size();
    // With no archive path, a double-click does nothing, not even a toast.
    app.archive_path.reset();
    handle_archive_double_click(app, 2, "docs/notes.txt");
    EXPECT_EQ(app.toasts.size(), toasts);
}

}  // namespace
}  // namespace korvan
