/*
 * Exercises apply_zip_edits: lists of delete, rename and add operations applied to a ZIP, and what
 * the rewritten archive keeps or refuses. EditFixture builds a three-file archive with
 * compress_files_parallel, runs edits with fixed Deflate options and reads entry names back from
 * the central directory. StubbedArchive uses the zip tool to build an archive behind a shell
 * header. Failing edits must leave the archive's bytes unchanged and no temporary file in the
 * folder. Successful ones are checked by content through expect_archive. Further tests cover
 * links, permissions, modes, names near the length limit and the method given to added entries.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/zip_write_check.hpp"
#include "lib/engine.hpp"
#include "lib/zip/zip_reader.hpp"
#include "support/temp_dir.hpp"

namespace korvan::test {
namespace {

// archive is built from dir, so dir must stay declared first: members are initialized in
// declaration order.
struct EditFixture {
    TempDir dir;
    fs::path archive = dir / "a.zip";

    // Three files a, b, c (and folder f/ when asked), written by our compressor.
    explicit EditFixture(const CompressOptions& options = {}, bool with_folder = false) {
        // Each source sits under src with a known content, so expect_archive can compare what any
        // edit leaves against "contents of " plus the name.
        std::vector<std::string> inputs;
        for (const std::string name : {"a.txt", "b.txt", "c.txt"}) {
            write_file(dir / "src" / name, "contents of " + name);
            inputs.push_back((dir / "src" / name).native());
        }
        // The indexes tests use follow the archive's listing order, not this input order: with the
        // folder, f/ is listed first.
        if (with_folder) {
            write_file(dir / "src/f/inner.txt", "inner");
            inputs.push_back((dir / "src/f").native());
        }
        Progress progress{0};
        // A failed build is only recorded here; the test body still runs against whatever archive
        // exists.
        EXPECT_TRUE(compress_files_parallel(inputs, archive, options, progress));
    }

    Result<ZipEditResult> edit(const std::vector<ZipEditOp>& ops, Progress* progress_out = nullptr) {
        return edit_at(archive, ops, progress_out);
    }
    Result<ZipEditResult> edit_at(const fs::path& path, const std::vector<ZipEditOp>& ops,
                                  Progress* progress_out = nullptr) {
        // These options ignore the fixture's own, so every addition made through edit is Deflate
        // at level 6; AddedEntriesGetTheFixedDateAndMode relies on that.
        CompressOptions options;
        options.level = 6;
        options.method = CompressMethod::Deflate;
        Progress progress{0};
        auto result = apply_zip_edits(path, ops, options, progress);
        // A fresh counter per call; its final value is copied out only when the caller passes
        // somewhere to put it.
        if (progress_out) progress_out->store(progress.load());
        return result;
    }

    // Reads names in central-directory order straight from the file's bytes; an unparsable
    // directory yields an empty list, so a broken archive shows up as a mismatch rather than a
    // crash.
    std::vector<std::string> names() const {
        const std::string bytes = read_file(archive);
        auto directory =
            zip::read_central_directory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        std::vector<std::string> out;
        if (directory) {
            for (const auto& r : directory->records) out.emplace_back(r.name.begin(), r.name.end());
        }
        return out;
    }

    // Counts top-level entries in the temporary folder (src, the archive, files a test writes); an
    // unchanged count after a failed edit means no temporary file was left.
    std::size_t files_in_folder() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
    }
};

// Indexes refer to the original entries: deleting 1 (b.txt) leaves a.txt at 0, and the second
// rename of 0 overrides the first. The result is primero.txt and c.txt in original order, then the
// added extra/new.txt. Three entries, and progress ends at that same 3.
TEST(Edit, DeleteRenameAndAddKeepTheOrder) {
    EditFixture f;
    write_file(f.dir / "new.txt", "added file");
    Progress progress{0};
    auto result = f.edit({ZipEditDelete{1}, ZipEditRename{"first.txt", 0}, ZipEditRename{"primero.txt", 0},
                          ZipEditAdd{"extra/new.txt", f.dir / "new.txt"}},
                         &progress);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(result->original_count, 3u);
    EXPECT_EQ(result->final_count, 3u);
    EXPECT_EQ(progress.load(), 3u);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"primero.txt", "c.txt", "extra/new.txt"}));
    expect_archive(f.archive, {{{"primero.txt", "contents of a.txt"},
                                {"c.txt", "contents of c.txt"},
                                {"extra/new.txt", "added file"}},
                               {}});
}

// A rename of an index that is also deleted leaves no trace, and a repeated delete counts once:
// three entries minus c.txt leave two.
TEST(Edit, DeleteWinsOverRenameOfTheSameIndex) {
    EditFixture f;
    auto result = f.edit({ZipEditRename{"x.txt", 2}, ZipEditDelete{2}, ZipEditDelete{2}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->final_count, 2u);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Only c.txt is deleted, so a.txt still exists and the addition under that name makes the whole
// edit fail with the writer's duplicate message.
TEST(Edit, AddingAnExistingNameFailsAndKeepsTheArchive) {
    EditFixture f;
    write_file(f.dir / "new.txt", "x");
    // A file already named like the archive plus .tmp must come through the failed edit untouched.
    write_file(f.dir / "a.zip.tmp", "someone else's file");
    const std::string before = read_file(f.archive);
    const auto count_before = f.files_in_folder();
    auto result = f.edit({ZipEditDelete{2}, ZipEditAdd{"a.txt", f.dir / "new.txt"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "invalid Zip archive: Duplicate filename");
    EXPECT_EQ(read_file(f.archive), before);
    EXPECT_EQ(read_file(f.dir / "a.zip.tmp"), "someone else's file");
    EXPECT_EQ(f.files_in_folder(), count_before) << "temporary left behind";
}

// A missing source for an addition fails with the system's error text; a file that is not a ZIP
// fails at parsing even with an empty operation list.
TEST(Edit, FailuresCarryTheirMessages) {
    EditFixture f;
    auto missing_source = f.edit({ZipEditAdd{"n.txt", f.dir / "absent"}});
    ASSERT_FALSE(missing_source);
    EXPECT_EQ(missing_source.error().message(), "No such file or directory");
    write_file(f.dir / "junk.zip", "not a zip archive at all, just some text");
    Progress progress{0};
    auto junk = apply_zip_edits(f.dir / "junk.zip", {}, {}, progress);
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().message(), "ZIP 파일 파싱 실패");
}

// Each name here is one extraction would reject, so renaming entry 1 to it fails with the
// name-check or path-escape message and nothing is written; the NUL byte appears as ? in the
// message.
TEST(Edit, RenamesExtractionWouldRefuseWriteNothing) {
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {"", "잘못된 엔트리 이름: "},
        {".", "잘못된 엔트리 이름: ."},
        {"d/..", "잘못된 엔트리 이름: d/.."},
        {"dir/", "잘못된 엔트리 이름: dir/"},
        {std::string("a\0b.txt", 7), "잘못된 엔트리 이름: a?b.txt"},
        {"../../evil.txt", "경로 탈출 시도 감지: ../../evil.txt"},
        {"/etc/evil", "경로 탈출 시도 감지: /etc/evil"},
    };
    EditFixture f;
    const std::string before = read_file(f.archive);
    const auto count_before = f.files_in_folder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto result = f.edit({ZipEditRename{c.name, 1}});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(read_file(f.archive), before);
        EXPECT_EQ(f.files_in_folder(), count_before) << "temporary left behind";
    }
}

// hop.zip points to ../a.zip relatively and links/a.zip points to hop.zip absolutely. The edit
// must follow both and replace the real archive, so both links still read as before and the links
// folder still holds just the two.
TEST(Edit, ThroughASymbolicLinkTheTargetIsEditedAndTheLinkKept) {
    EditFixture f;
    fs::create_directory(f.dir / "links");
    fs::create_symlink("../a.zip", f.dir / "links/hop.zip");
    fs::create_symlink(f.dir / "links/hop.zip", f.dir / "links/a.zip");  // two links on the way
    auto result = f.edit_at(f.dir / "links/a.zip", {ZipEditDelete{0}});
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"b.txt", "c.txt"}));
    EXPECT_EQ(fs::read_symlink(f.dir / "links/a.zip"), f.dir / "links/hop.zip");
    EXPECT_EQ(fs::read_symlink(f.dir / "links/hop.zip"), "../a.zip");
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dir / "links"), fs::directory_iterator()), 2);
}

// Replacing an archive needs only the folder's permission; an edit must also
// be allowed to write the archive itself. As root, the edit runs as the user
// nobody (setpriv) in a folder anyone may write, on an archive of root's
// with mode 0444, beside one of nobody's own that it may edit.
TEST(Edit, AnArchiveTheUserMayNotWriteIsRefused) {
    EditFixture f;
    fs::permissions(f.archive, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = read_file(f.archive);
    // Without root, a 0444 file cannot be opened for writing, so the edit fails plainly. Root's
    // writes are not stopped by permission bits, hence the run as nobody below.
    if (::geteuid() != 0) {
        auto refused = f.edit({ZipEditDelete{0}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "Permission denied");
        EXPECT_EQ(read_file(f.archive), before);
        return;
    }
    const std::string bench = std::string(KORVAN_BINARY_DIR) + "/korvan-bench";
    const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    const auto nobody_runs = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), as_nobody.begin(), as_nobody.end());
        return run(argv, f.dir.path());  // relative paths: the folders above need not be open to nobody
    };
    // The tool run without arguments must exit with status 2 as nobody; any other status means
    // nobody cannot reach or run it, and the test is skipped.
    if (nobody_runs({bench}).status != 2) GTEST_SKIP() << "cannot run korvan-bench as nobody";
    fs::remove_all(f.dir / "src");
    // The folder is opened to everyone, so nobody may create and rename files in it.
    fs::permissions(f.dir.path(), fs::perms::all);
    // own.zip is owned by nobody and writable by it; its successful edit shows the setup works, so
    // the refusal of a.zip below comes from the file's own permission.
    fs::copy_file(f.archive, f.dir / "own.zip");
    ASSERT_EQ(::chown((f.dir / "own.zip").c_str(), 65534, 65534), 0);
    fs::permissions(f.dir / "own.zip", fs::perms::owner_write, fs::perm_options::add);
    const auto own = nobody_runs({bench, "edit", "own.zip", "--delete", "0"});
    ASSERT_EQ(own.status, 0) << "the folder is nobody's to write: " << own.output;

    // a.zip stays root's with mode 0444. Though the folder is writable, the edit must fail, keep
    // the bytes and owner, and leave only a.zip and own.zip behind (src was removed).
    const auto refused = nobody_runs({bench, "edit", "a.zip", "--delete", "0"});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("Permission denied"), std::string::npos) << refused.output;
    EXPECT_EQ(read_file(f.archive), before);
    struct stat st {};
    ASSERT_EQ(::stat(f.archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(f.files_in_folder(), 2u) << "temporary left behind";
}

// With the folder included, index 0 is f/ and index 1 is a.txt. Renaming the folder entry to g/
// leaves f/inner.txt under its old name, as the expected listing shows. The encrypted a.txt keeps
// its content under a Hangul name beside the plain addition.
TEST(Edit, EncryptedEntriesAndFoldersSurviveRenames) {
    CompressOptions options;
    options.encryption = EncryptionKind::Aes256;
    options.password = "pw";
    EditFixture f(options, true);
    ASSERT_EQ(f.names().front(), "f/");
    write_file(f.dir / "plain.txt", "plain");
    ASSERT_TRUE(f.edit({ZipEditRename{"g/", 0}, ZipEditRename{"암호.txt", 1}, ZipEditAdd{"plain.txt", f.dir / "plain.txt"}}));
    ArchiveCheck check;
    check.password = "pw";
    check.unzip_knows = check.python_knows = false;
    expect_archive(f.archive,
                   {{{"암호.txt", "contents of a.txt"},
                     {"b.txt", "contents of b.txt"},
                     {"c.txt", "contents of c.txt"},
                     {"f/inner.txt", "inner"},
                     {"plain.txt", "plain"}},
                    {"g"}},
                   check);
}

// An empty operation list must still give back the identical bytes, and the replacement file must
// keep mode 0640.
TEST(Edit, NoOperationsRewritesTheSameEntriesAndKeepsTheMode) {
    EditFixture f;
    ASSERT_EQ(::chmod(f.archive.c_str(), 0640), 0);
    const std::string before = read_file(f.archive);
    auto result = f.edit({});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->final_count, 3u);
    EXPECT_EQ(read_file(f.archive), before);
    struct stat st {};
    ASSERT_EQ(::stat(f.archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A shell-script header of a few KiB in front of an archive made by zip,
// with an archive comment: as installers are made, with the offsets counted
// from the archive (cat) or, after "zip -A", from the start of the file.
struct StubbedArchive {
    TempDir dir;
    fs::path archive = dir / "installer.zip";
    std::string stub = "#!/bin/sh\necho 'unpacking'\nexit 0\n";
    std::string comment = "Built by the release script, 2026";

    // The stub grows by whole padding lines and is then cut to exactly 3043 bytes, so it may end
    // in the middle of a line.
    explicit StubbedArchive(bool adjusted) {
        while (stub.size() < 3043) stub += "# padding line of the installer's header\n";
        stub.resize(3043);
        write_file(dir / "a.txt", "first file");
        write_file(dir / "b.txt", std::string(5000, 'b'));
        // zip -z reads the archive comment from standard input, here the echoed comment line.
        const auto zipped = run({"sh", "-c", "echo '" + comment + "' | zip -q -z plain.zip a.txt b.txt"}, dir.path());
        EXPECT_EQ(zipped.status, 0) << zipped.output;
        write_file(archive, stub + read_file(dir / "plain.zip"));
        fs::remove(dir / "plain.zip");
        if (adjusted) {
            EXPECT_EQ(run({"zip", "-q", "-A", archive.native()}).status, 0);
        }
    }

    // The comment and the stub as the archive now holds them.
    void expect_kept() const {
        // A zero prefix means the entries sit where their offsets say, counted from the start of
        // the file with the stub included, whichever layout the input had.
        const std::string bytes = read_file(archive);
        EXPECT_TRUE(bytes.starts_with(stub)) << "the stub is gone";
        auto directory =
            zip::read_central_directory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        ASSERT_TRUE(directory) << directory.error().describe();
        EXPECT_EQ(std::string(directory->comment.begin(), directory->comment.end()), comment);
        EXPECT_EQ(directory->prefix, 0u) << "the offsets do not count the stub";
        const auto listed = run({"unzip", "-z", archive.native()});
        EXPECT_NE(listed.output.find(comment), std::string::npos) << listed.output;
    }
};

// Both layouts, each with no edit and with the first entry deleted; a fresh archive per edit, so
// one edit's output never feeds the next.
TEST(Edit, KeepsTheStubAndTheComment) {
    if (!have_tool("zip") || !have_tool("unzip")) GTEST_SKIP() << "zip and unzip make and read the fixture";
    for (const bool adjusted : {false, true}) {
        SCOPED_TRACE(adjusted ? "offsets from the file's start" : "offsets from the archive's start");
        const struct {
            const char* what;
            std::vector<ZipEditOp> ops;
            ExpectedArchive left;
        } edits[] = {
            {"nothing changed", {}, {{{"a.txt", "first file"}, {"b.txt", std::string(5000, 'b')}}, {}}},
            {"first entry deleted", {ZipEditDelete{0}}, {{{"b.txt", std::string(5000, 'b')}}, {}}},
        };
        for (const auto& edit : edits) {
            SCOPED_TRACE(edit.what);
            StubbedArchive f(adjusted);
            Progress progress{0};
            auto result = apply_zip_edits(f.archive, edit.ops, {}, progress);
            ASSERT_TRUE(result) << result.error().describe();
            f.expect_kept();
            expect_archive(f.archive, edit.left);  // unzip -t also fails on offsets that miss by the stub
        }
    }
}

// Where the first entry's header is damaged, the stub's end is unknown:
// deleting that entry would cut the stub anywhere.
TEST(Edit, AStubWhoseEndIsUnknownRefusesTheEdit) {
    // The first byte after the stub belongs to the first local header; overwriting it leaves
    // nothing to mark where the stub ends, so deleting entry 0 is refused and the file stays as
    // written.
    EditFixture f;
    const std::string stub = "#!/bin/sh\nexit 0\n";
    std::string bytes = stub + read_file(f.archive);
    bytes[stub.size()] = 'X';  // the first local header's signature
    write_file(f.archive, bytes);
    auto result = f.edit({ZipEditDelete{0}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the bytes before the first entry cannot be kept");
    EXPECT_EQ(read_file(f.archive), bytes);
    EXPECT_EQ(f.files_in_folder(), 2u) << "temporary left behind";  // src and the archive
}

// Another format is refused plainly before anything is written, and the
// window can ask the same before it queues an edit.
TEST(Edit, OnlyZipArchivesAreEdited) {
    // Tar archives made by the tar tool; both apply_zip_edits and check_editable must refuse with
    // a message naming the detected format, and leave the file unchanged.
    TempDir dir;
    write_file(dir / "src/a.txt", "text");
    const struct {
        const char* name;
        const char* tar_flags;
        const char* message;
    } cases[] = {
        {"a.tar.gz", "czf", "Edit not supported for TarGz format: only ZIP archives are edited"},
        {"a.tar", "cf", "Edit not supported for Tar format: only ZIP archives are edited"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run({"tar", c.tar_flags, c.name, "src"}, dir.path()).status, 0);
        const std::string before = read_file(dir / c.name);
        Progress progress{0};
        auto result = apply_zip_edits(dir / c.name, {ZipEditDelete{0}}, {}, progress);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
        auto asked = check_editable(dir / c.name);
        ASSERT_FALSE(asked);
        EXPECT_EQ(asked.error().message(), c.message);
        EXPECT_EQ(read_file(dir / c.name), before);
    }
    // The ZIP fixture lives in its own temporary folder, so dir must end with src and the two tar
    // archives: three entries, nothing temporary.
    EditFixture zip;
    EXPECT_TRUE(check_editable(zip.archive));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3) << "temporary left";
}

// 80 Hangul syllables and ".zip": 244 bytes, where the file system allows 255.
TEST(Edit, AnArchiveNamedNearTheLengthLimitIsCreatedAndEdited) {
    // Each syllable is three UTF-8 bytes: 80 of them make 240, plus 4 for ".zip" gives 244.
    // Compress and edit must both succeed, and out must afterwards hold only the archive.
    TempDir dir;
    std::string name;
    for (int i = 0; i < 80; ++i) name += "한";
    name += ".zip";
    ASSERT_EQ(name.size(), 244u);
    write_file(dir / "src/a.txt", "first");
    write_file(dir / "src/b.txt", "second");
    const fs::path archive = dir / "out" / name;
    Progress progress{0};
    auto created =
        compress_files_parallel({(dir / "src/a.txt").native(), (dir / "src/b.txt").native()}, archive, {}, progress);
    ASSERT_TRUE(created) << created.error().describe();
    auto edited = apply_zip_edits(archive, {ZipEditDelete{0}}, {}, progress);
    ASSERT_TRUE(edited) << edited.error().describe();
    expect_archive(archive, {{{"b.txt", "second"}}, {}});
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1) << "temporary left";
}

// The source is 0755, yet the added entry records 0100644 in the upper half of its external
// attributes and a fixed DOS date and time. Neither the file's mode nor its time is carried over,
// and the method is the fixture's Deflate.
TEST(Edit, AddedEntriesGetTheFixedDateAndMode) {
    EditFixture f;
    write_file(f.dir / "exec.sh", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((f.dir / "exec.sh").c_str(), 0755), 0);
    ASSERT_TRUE(f.edit({ZipEditAdd{"exec.sh", f.dir / "exec.sh"}}));
    const std::string bytes = read_file(f.archive);
    auto directory = zip::read_central_directory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(directory);
    const auto& added = directory->records.back();
    EXPECT_EQ(added.external_attributes >> 16, 0100644u);
    EXPECT_EQ(added.dos_date, 0x0021);
    EXPECT_EQ(added.dos_time, 0);
    EXPECT_EQ(added.method(), zip::kMethodDeflate);
}

// Each CompressMethod maps to the ZIP method recorded on the added entry, with Auto giving Zstd.
// Every row adds ZipCrypto encryption; when 7zz is present, it must test the archive with the
// password. Each row starts from a fresh fixture.
TEST(Edit, AdditionsFollowTheMethodTableAndEncryption) {
    const std::pair<CompressMethod, std::uint16_t> table[] = {{CompressMethod::Auto, zip::kMethodZstd},
                                                              {CompressMethod::Store, zip::kMethodStored},
                                                              {CompressMethod::Deflate, zip::kMethodDeflate},
                                                              {CompressMethod::Bzip2, zip::kMethodBzip2},
                                                              {CompressMethod::Zstd, zip::kMethodZstd}};
    for (const auto& [method, zip_method] : table) {
        EditFixture f;
        write_file(f.dir / "new.txt", std::string(5000, 'z'));
        CompressOptions options;
        options.method = method;
        options.encryption = EncryptionKind::ZipCrypto;
        options.password = "pw";
        Progress progress{0};
        ASSERT_TRUE(apply_zip_edits(f.archive, {ZipEditAdd{"new.txt", f.dir / "new.txt"}}, options, progress));
        const std::string bytes = read_file(f.archive);
        auto directory =
            zip::read_central_directory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        ASSERT_TRUE(directory);
        EXPECT_EQ(directory->records.back().method(), zip_method);
        EXPECT_TRUE(directory->records.back().encrypted());
        if (have_tool("7zz")) {
            EXPECT_EQ(run({"7zz", "t", "-ppw", f.archive.native()}).status, 0);
        }
    }
}

}  // namespace
}  // namespace korvan::test
