/*
 * Tests compress_files_parallel end to end on real files in a temporary folder. It covers entry
 * order and names, symlink and backslash handling, the macOS metadata filter, and the automatic
 * choice of zstd. Failing runs must leave the old output alone and leave no temporaries behind.
 * Further cases run every method and encryption through expect_archive, require byte-identical
 * output whatever the thread count, check the ZIP64 fallback under lowered limits, and check that
 * vanished and non-regular files are skipped. Archives are read back through
 * read_central_directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "engine/zip_write_check.hpp"
#include "lib/compress/compress_internal.hpp"
#include "lib/engine.hpp"
#include "lib/zip/zip_reader.hpp"
#include "support/temp_dir.hpp"

namespace korvan::test {
namespace {

// Seeded, so every run produces the same bytes.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

// Compressible, but not trivially: a third of every 12 KiB is random.
std::string mixed_text(std::size_t n) {
    std::string out;
    const std::string noise = random_bytes(4096, 3);
    // Builds the text from 4096-byte pieces. Every third piece is a suffix of one fixed noise
    // block starting at offset i%7*100; piece 3, for example, gives 3,796 noise bytes from offset
    // 300. The other pieces are 4096 copies of one letter. The loop overshoots, and the resize
    // cuts the result to exactly n.
    for (std::size_t i = 0; out.size() < n; ++i) {
        out += i % 3 == 0 ? noise.substr(i % 7 * 100, 4096 - i % 7 * 100)
                          : std::string(4096, static_cast<char>('a' + i % 26));
    }
    out.resize(n);
    return out;
}

struct Entry {
    std::string name;
    std::uint16_t method;
    std::uint32_t external;
};

std::vector<Entry> entries_of(const fs::path& archive) {
    // Reads the whole archive into memory and parses its central directory; if parsing fails, the
    // test fails and no entries are returned.
    const std::string bytes = read_file(archive);
    auto directory =
        zip::read_central_directory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_TRUE(directory);
    std::vector<Entry> out;
    if (!directory) return out;
    for (const auto& r : directory->records) {
        // external_attributes keeps the Unix mode in its upper 16 bits, which the tests read with
        // >> 16.
        out.push_back({std::string(r.name.begin(), r.name.end()), r.method(), r.external_attributes});
        // 0x0021 with time 0 is the writer's default of 1980-01-01 00:00, so every entry the
        // engine writes must carry it.
        EXPECT_EQ(r.dos_date, 0x0021);
        EXPECT_EQ(r.dos_time, 0);
    }
    return out;
}

std::vector<std::string> names_of(const fs::path& archive) {
    std::vector<std::string> names;
    for (const auto& e : entries_of(archive)) names.push_back(e.name);
    return names;
}

Result<CompressResult> compress(const std::vector<std::string>& inputs, const fs::path& output,
                                CompressOptions options = {}, Progress* progress_out = nullptr) {
    // Progress is read once the run returns and is copied out only when the caller asked for it.
    Progress progress{0};
    auto result = compress_files_parallel(inputs, output, options, progress);
    if (progress_out) progress_out->store(progress.load());
    return result;
}

TEST(Compress, FoldersFirstThenFilesInWalkOrder) {
    TempDir dir;
    write_file(dir / "photos/a.jpg", "jpeg bytes");
    write_file(dir / "photos/sub/b.txt", "text");
    Progress progress{0};
    // The folders "photos/" and "photos/sub/" must come before both files; the two files are
    // compared as a set, so their order is not checked.
    auto result = compress({(dir / "photos").native()}, dir / "out.zip", {}, &progress);
    ASSERT_TRUE(result) << result.error().describe();
    const auto entries = entries_of(dir / "out.zip");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "photos/");
    EXPECT_EQ(entries[1].name, "photos/sub/");
    EXPECT_EQ(entries[0].external >> 16, 040755u);
    EXPECT_EQ((std::set<std::string>{entries[2].name, entries[3].name}),
              (std::set<std::string>{"photos/a.jpg", "photos/sub/b.txt"}));
    EXPECT_EQ(entries[2].external >> 16, 0100644u);
    EXPECT_EQ(result->file_count, 2u);
    // 14 is "jpeg bytes" (10) plus "text" (4); progress counts files only, giving 2, not folders.
    EXPECT_EQ(result->original_size, 14u);
    EXPECT_EQ(result->compressed_size, fs::file_size(dir / "out.zip"));
    EXPECT_EQ(result->method, CompressMethod::Deflate);
    EXPECT_EQ(result->output_files, std::vector<fs::path>{dir / "out.zip"});
    EXPECT_EQ(progress.load(), 2u);
    expect_archive(dir / "out.zip", {{{"photos/a.jpg", "jpeg bytes"}, {"photos/sub/b.txt", "text"}}, {"photos/sub"}});
}

TEST(Compress, SymlinkInputIsStoredUnderItsTargetName) {
    TempDir dir;
    write_file(dir / "real.txt", "real");
    fs::create_symlink(dir / "real.txt", dir / "alias.txt");
    // alias.txt links to real.txt, and the entry takes the name of the link's target.
    ASSERT_TRUE(compress({(dir / "alias.txt").native()}, dir / "out.zip"));
    EXPECT_EQ(names_of(dir / "out.zip"), std::vector<std::string>{"real.txt"});
}

// Links met while walking a folder, to files or to folders, are left out.
TEST(Compress, LinksInsideAFolderAreLeftOut) {
    TempDir dir;
    write_file(dir / "d/real.txt", "real");
    fs::create_directory(dir / "d/sub");
    fs::create_symlink(dir / "d/real.txt", dir / "d/alias.txt");
    fs::create_directory_symlink(dir / "d/sub", dir / "d/sub-link");
    ASSERT_TRUE(compress({(dir / "d").native()}, dir / "out.zip"));
    // Neither alias.txt nor sub-link appears; only the real file and the real folder do.
    EXPECT_EQ(names_of(dir / "out.zip"), (std::vector<std::string>{"d/", "d/sub/", "d/real.txt"}));
}

// A backslash is a separator only in names found below a folder; a file
// given alone keeps its own name and gets no invented parent folder.
TEST(Compress, BackslashInANameSplitsOnlyBelowAFolder) {
    TempDir dir;
    write_file(dir / "d/a\\b.txt", "text");
    // Given alone, a\b.txt stays a single name; walked from d, the same file becomes folder d/a/
    // and file d/a/b.txt.
    ASSERT_TRUE(compress({(dir / "d/a\\b.txt").native()}, dir / "alone.zip"));
    EXPECT_EQ(names_of(dir / "alone.zip"), std::vector<std::string>{"a\\b.txt"});
    ASSERT_TRUE(compress({(dir / "d").native()}, dir / "walked.zip"));
    EXPECT_EQ(names_of(dir / "walked.zip"), (std::vector<std::string>{"d/", "d/a/", "d/a/b.txt"}));
}

TEST(Compress, MacosMetadataFilter) {
    EXPECT_TRUE(is_macos_metadata("a/.DS_Store"));
    EXPECT_TRUE(is_macos_metadata("._a.jpg"));
    EXPECT_TRUE(is_macos_metadata("x/__MACOSX/y"));
    EXPECT_TRUE(is_macos_metadata(".Trashes"));
    // A trailing __MACOSX component with nothing beneath it does not match, and neither does a
    // name that merely ends in .DS_Store.
    EXPECT_FALSE(is_macos_metadata("photos/__MACOSX"));
    EXPECT_FALSE(is_macos_metadata("a/b.DS_Store"));

    TempDir dir;
    write_file(dir / "photos/a.jpg", "a");
    write_file(dir / "photos/.DS_Store", "d");
    write_file(dir / "photos/._a.jpg", "r");
    write_file(dir / "photos/__MACOSX/x.txt", "m");
    CompressOptions options;
    options.skip_macos_metadata = true;
    ASSERT_TRUE(compress({(dir / "photos").native()}, dir / "skip.zip", options));
    const auto kept = names_of(dir / "skip.zip");
    EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()),
              (std::set<std::string>{"photos/", "photos/__MACOSX/", "photos/a.jpg"}));
    options.skip_macos_metadata = false;
    ASSERT_TRUE(compress({(dir / "photos").native()}, dir / "keep.zip", options));
    // With the filter off, all six entries stay: two folders and four files.
    EXPECT_EQ(names_of(dir / "keep.zip").size(), 6u);
}

TEST(Compress, AutoPicksZstdFromTenMebibytes) {
    TempDir dir;
    write_file(dir / "a.txt", mixed_text(9 << 20));
    // 9 MiB of input stays deflate; adding 1 MiB brings the total to 10 MiB, and then every entry,
    // the small one included, is zstd.
    auto nine = compress({(dir / "a.txt").native()}, dir / "nine.zip");
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->method, CompressMethod::Deflate);
    write_file(dir / "b.txt", mixed_text(1 << 20));
    auto ten = compress({(dir / "a.txt").native(), (dir / "b.txt").native()}, dir / "ten.zip");
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->method, CompressMethod::Zstd);
    for (const auto& e : entries_of(dir / "ten.zip")) EXPECT_EQ(e.method, zip::kMethodZstd) << e.name;
}

TEST(Compress, OnlyAMissingInputGivesAnEmptyArchive) {
    TempDir dir;
    auto result = compress({(dir / "missing").native()}, dir / "sub/empty.zip");
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(result->file_count, 0u);
    // 22 bytes is a lone end-of-central-directory record with no comment; the missing parent
    // folder sub was created to hold it.
    EXPECT_EQ(fs::file_size(dir / "sub/empty.zip"), 22u);
}

TEST(Compress, DuplicateNamesFailNamingBothPathsAndLeaveTheOldOutputAlone) {
    TempDir dir;
    write_file(dir / "one/notes.txt", "1");
    write_file(dir / "two/notes.txt", "2");
    write_file(dir / "one/docs/a.txt", "a");
    write_file(dir / "two/docs/a.txt", "a");
    write_file(dir / "out/old.zip", "previous archive");
    const struct {
        const char* first;
        const char* second;
        const char* name;
    } cases[] = {
        {"one/notes.txt", "two/notes.txt", "notes.txt"},
        {"one/docs", "two/docs", "docs/a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case maps two inputs onto one entry name: two files called notes.txt, or two
        // folders called docs that each hold a.txt.
        auto result = compress({(dir / c.first).native(), (dir / c.second).native()}, dir / "out/old.zip");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "invalid Zip archive: Duplicate filename");
        const std::string cause = result.error().describe();
        // The cause must name the clashing entry and both source paths, so the user can tell which
        // inputs collide.
        EXPECT_NE(cause.find(c.name), std::string::npos) << cause;
        EXPECT_NE(cause.find((dir / c.first).native()), std::string::npos) << cause;
        EXPECT_NE(cause.find((dir / c.second).native()), std::string::npos) << cause;
        // The existing output must be unchanged and must be the only file in out, so the run
        // neither replaced it nor left a temporary behind.
        EXPECT_EQ(read_file(dir / "out/old.zip"), "previous archive");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1) << "temporaries left";
    }
}

TEST(Compress, AnInputGivenTwiceIsTakenOnce) {
    TempDir dir;
    write_file(dir / "d/file.txt", "content");
    fs::create_symlink("d", dir / "alias");
    const struct {
        const char* what;
        std::vector<std::string> inputs;
        std::vector<std::string> names;
    } cases[] = {
        {"a file", {"d/file.txt", "d/../d/file.txt"}, {"file.txt"}},
        {"a folder, once through a link", {"d", "alias"}, {"d/", "d/file.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> inputs;
        // d/../d/file.txt names the same file by another path, and alias is a link to d; each pair
        // must yield its entries only once.
        for (const auto& input : c.inputs) inputs.push_back((dir / input).native());
        auto result = compress(inputs, dir / "out.zip");
        ASSERT_TRUE(result) << result.error().describe();
        EXPECT_EQ(names_of(dir / "out.zip"), c.names);
    }
}

// Runs `body` in `folder`, as the user nobody when the tests run as root
// (mode bits do not stop root): paths relative to the folder reach its files
// even when the folders above it are closed to nobody.
template <class Body>
void as_nobody_in(const fs::path& folder, Body&& body) {
    const fs::path was = fs::current_path();
    // Changing the working directory lets the body use relative paths, which is how nobody reaches
    // files even when it may not enter their parent folders.
    fs::current_path(folder);
    const bool root = ::geteuid() == 0;
    if (root) {
        // Opens the folder itself to everyone, so nobody can enter it and create the output there.
        fs::permissions(folder, fs::perms::all);
        ASSERT_EQ(::seteuid(65534), 0);  // every thread of the process, the pool's too
    }
    body();
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    fs::current_path(was);
}

TEST(Compress, UnreadableInputsNameTheirPathBeneathTheMessage) {
    TempDir dir;
    write_file(dir / "locked.txt", "x");
    write_file(dir / "files/secret.txt", "x");
    write_file(dir / "docs/private/inner.txt", "x");
    // perms::none leaves only root able to read these; as_nobody_in drops root, so the denial
    // happens either way.
    fs::permissions(dir / "locked.txt", fs::perms::none);
    fs::permissions(dir / "files/secret.txt", fs::perms::none);
    fs::permissions(dir / "docs/private", fs::perms::none);
    fs::create_directory(dir / "out");
    fs::permissions(dir / "out", fs::perms::all);
    const struct {
        const char* input;
        const char* message;
        const char* path;  // in the cause
    } cases[] = {
        {"locked.txt", "Permission denied", "locked.txt"},
        {"files", "Permission denied", "files/secret.txt"},
        {"docs", "디렉토리 탐색 실패", "docs/private"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Result<CompressResult> result;
        // Inputs and output are given relative to dir, because as_nobody_in runs the body there.
        as_nobody_in(dir.path(), [&] { result = compress({c.input}, "out/x.zip"); });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
        const std::string cause = result.error().describe();
        EXPECT_NE(cause.find(c.path), std::string::npos) << cause;
        EXPECT_NE(cause.find("Permission denied"), std::string::npos) << cause;
    }
    // docs/private gets its permissions back so its contents can be removed with dir. The locked
    // files need no such step, since deleting a file depends only on its folder's permissions.
    fs::permissions(dir / "docs/private", fs::perms::all);
}

TEST(Compress, AnOutputNotYetThereInsideAnInputFolderIsNotGathered) {
    TempDir dir;
    write_file(dir / "d/file.txt", "content");
    // out.zip does not exist yet when d is walked, so only d/ and d/file.txt are gathered.
    ASSERT_TRUE(compress({(dir / "d").native()}, dir / "d/out.zip"));
    EXPECT_EQ(names_of(dir / "d/out.zip"), (std::vector<std::string>{"d/", "d/file.txt"}));
}

// Writing the archive would replace the file: refused before anything is
// written, however the output names it.
TEST(Compress, AnOutputThatIsAFileToCompressIsRefused) {
    const struct {
        const char* what;
        const char* input;
        const char* output;
        const char* met;  // the gathered file named in the error
    } cases[] = {
        {"the input itself", "d/file.txt", "d/file.txt", "d/file.txt"},
        {"a file of an input folder", "d", "d/old.zip", "d/old.zip"},
        {"through a linked folder", "d", "alias/old.zip", "d/old.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "d/file.txt", "content");
        write_file(dir / "d/old.zip", "previous archive");
        fs::create_directory_symlink("d", dir / "alias");
        auto result = compress({(dir / c.input).native()}, dir / c.output);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "출력 파일이 입력에 포함됨: " + (fs::canonical(dir.path()) / c.met).native());
        EXPECT_EQ(read_file(dir / "d/file.txt"), "content");
        EXPECT_EQ(read_file(dir / "d/old.zip"), "previous archive");
        // d must still hold exactly file.txt and old.zip, so nothing was written or left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "d"), fs::directory_iterator()), 2) << "temporaries left";
    }
}

struct KindCase {
    const char* label;
    CompressMethod method;
    std::optional<std::int64_t> level;
    EncryptionKind encryption;
};

class CompressKinds : public ::testing::TestWithParam<KindCase> {};

// A chunked or multi-threaded file, an incompressible one, small ones.
TEST_P(CompressKinds, EveryReaderExtractsTheSources) {
    // The five files are one just over 4 MiB (chunked or multi-threaded, per the comment above), 5
    // MiB of random bytes, a small file, an empty file and a non-ASCII name; the password is
    // non-ASCII too.
    const KindCase c = GetParam();
    TempDir dir;
    ExpectedArchive expected;
    expected.files = {{"in/big.txt", mixed_text((4 << 20) + 1)},
                      {"in/random.bin", random_bytes(5 << 20, 1)},
                      {"in/small.txt", mixed_text(3000)},
                      {"in/empty", ""},
                      {"in/이름.txt", "비"}};
    expected.folders = {"in"};
    for (const auto& [name, contents] : expected.files) write_file(dir / name, contents);
    CompressOptions options;
    options.method = c.method;
    options.level = c.level;
    options.encryption = c.encryption;
    if (c.encryption != EncryptionKind::NoEncryption) options.password = "pässword";
    Progress progress{0};
    auto result = compress({(dir / "in").native()}, dir / "out.zip", options, &progress);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(result->file_count, 5u);
    EXPECT_EQ(progress.load(), 5u);
    ArchiveCheck check;
    check.password = options.password;
    const bool zstd = result->method == CompressMethod::Zstd;
    // The external tools unzip and Python are asked to read the archive only when it uses neither
    // zstd nor AES-256.
    check.unzip_knows = check.python_knows = !zstd && c.encryption != EncryptionKind::Aes256;
    expect_archive(dir / "out.zip", expected, check);
    // The stored fallback for random data is checked only without encryption and not for bzip2.
    if (c.encryption == EncryptionKind::NoEncryption && c.method != CompressMethod::Bzip2) {
        for (const auto& e : entries_of(dir / "out.zip")) {
            if (e.name == "in/random.bin") {
                EXPECT_EQ(e.method, zip::kMethodStored) << "incompressible is stored";
            }
        }
    }
}

// Each parameter's label becomes the test name's suffix, for example
// Kinds/CompressKinds.EveryReaderExtractsTheSources/zstd9.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CompressKinds,
    ::testing::Values(KindCase{"deflate", CompressMethod::Deflate, {}, EncryptionKind::NoEncryption},
                      KindCase{"deflate1", CompressMethod::Deflate, 1, EncryptionKind::NoEncryption},
                      KindCase{"deflate12", CompressMethod::Deflate, 12, EncryptionKind::NoEncryption},
                      KindCase{"zstd", CompressMethod::Zstd, {}, EncryptionKind::NoEncryption},
                      KindCase{"zstd9", CompressMethod::Zstd, 9, EncryptionKind::NoEncryption},
                      KindCase{"store", CompressMethod::Store, {}, EncryptionKind::NoEncryption},
                      KindCase{"bzip2", CompressMethod::Bzip2, {}, EncryptionKind::NoEncryption},
                      KindCase{"zipcrypto", CompressMethod::Deflate, {}, EncryptionKind::ZipCrypto},
                      KindCase{"aes", CompressMethod::Auto, {}, EncryptionKind::Aes256}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Compress, OutputIsTheSameWhateverTheThreadCount) {
    // taskset pins the first run to CPU 0, giving it a single core; the test is skipped where
    // taskset is missing.
    if (!have_tool("taskset")) GTEST_SKIP() << "taskset missing";
    TempDir dir;
    write_file(dir / "in/big.txt", mixed_text(9 << 20));
    write_file(dir / "in/random.bin", random_bytes(5 << 20, 2));
    for (int i = 0; i < 20; ++i) write_file(dir / ("in/s" + std::to_string(i)), mixed_text(1000 * i));
    const std::string bench = KORVAN_BINARY_DIR "/korvan-bench";
    for (const std::string method : {"deflate", "zstd"}) {
        const std::string one = (dir / ("one-" + method + ".zip")).native();
        const std::string all = (dir / ("all-" + method + ".zip")).native();
        const auto single = run({"taskset", "-c", "0", bench, "compress", one, (dir / "in").native(), "--method", method});
        ASSERT_EQ(single.status, 0) << single.output;
        const auto many = run({bench, "compress", all, (dir / "in").native(), "--method", method});
        ASSERT_EQ(many.status, 0) << many.output;
        // The two archives must match byte for byte, so however the work is split between threads,
        // the output must not change.
        EXPECT_TRUE(read_file(one) == read_file(all)) << method;
    }
}

TEST(Compress, DeflateOverflowingTheImageFallsBackToZip64) {
    TempDir dir;
    ExpectedArchive expected{{{"big.txt", mixed_text(6 << 20)}, {"small.txt", "s"}}, {}};
    for (const auto& [name, contents] : expected.files) write_file(dir / name, contents);
    for (auto method : {CompressMethod::Deflate, CompressMethod::Zstd}) {
        CompressOptions options;
        options.method = method;
        Progress progress{0};
        // A size limit of 1 MiB puts the 6 MiB file past it, forcing the ZIP64 form for that
        // entry. Both deflate and zstd must still give a readable archive, with both files
        // counted.
        auto result = compress_with_limits({(dir / "big.txt").native(), (dir / "small.txt").native()},
                                           dir / "z64.zip", options, progress, {.size = 1 << 20, .count = 0xFFFF});
        ASSERT_TRUE(result) << result.error().describe();
        EXPECT_EQ(progress.load(), 2u);
        ArchiveCheck check;
        check.unzip_knows = check.python_knows = method == CompressMethod::Deflate;
        expect_archive(dir / "z64.zip", expected, check);
    }
}

// The central directory's offset in a one-entry image (30 + name + data) must
// stay below the 32-bit limit too, not only the data's size.
TEST(Compress, ImageWhoseDirectoryOffsetReachesTheLimitFallsBackToZip64) {
    TempDir dir;
    write_file(dir / "big.txt", mixed_text(5 << 20));
    CompressOptions options;
    options.method = CompressMethod::Deflate;
    // Level 0 makes the compressed size independent of the limits, so the size from the first run
    // still holds in the second.
    options.level = 0;  // stored deflate blocks: the same data size whatever the limit
    auto record_of = [&](const zip::Zip64Limits& limits) {
        Progress progress{0};
        auto result = compress_with_limits({(dir / "big.txt").native()}, dir / "out.zip", options, progress, limits);
        EXPECT_TRUE(result) << result.error().describe();
        const std::string bytes = read_file(dir / "out.zip");
        auto directory =
            zip::read_central_directory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        EXPECT_TRUE(directory && directory->records.size() == 1);
        return directory ? directory->records.front() : zip::CentralRecord{};
    };
    const auto plain = record_of({});
    ASSERT_EQ(plain.version_needed, 20);
    // The limit sits 10 bytes above the data size, so the data itself fits. The directory offset,
    // though, is 30 + 7 (for big.txt) + data, which is 37 bytes past the data and so beyond the
    // limit. Version 45 instead of 20 shows that the ZIP64 form was chosen.
    const auto near_limit = record_of({.size = plain.compressed_size + 10, .count = 0xFFFF});
    EXPECT_EQ(near_limit.version_needed, 45);
    expect_archive(dir / "out.zip", {{{"big.txt", mixed_text(5 << 20)}}, {}});
}

TEST(Compress, VanishedAndNonRegularFilesAreSkippedAndCounted) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // The spill area is built by hand because compress_one_file is called directly, with only the
    // shared state it needs.
    zip::SpillArea spill(dir.path(), 1 << 20);
    std::atomic<bool> stop{false};
    Progress progress{0};
    CompressShared shared;
    shared.spill = &spill;
    shared.stop = &stop;
    shared.progress = &progress;
    ::testing::internal::CaptureStderr();
    auto gone = compress_one_file("gone", dir / "gone", shared);
    auto fifo = compress_one_file("fifo", dir / "fifo", shared);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Both calls succeed but return no entry: a missing file and a fifo are skipped rather than
    // treated as errors. Each still advances progress, which reaches 2 here.
    ASSERT_TRUE(gone && fifo);
    EXPECT_FALSE(gone->has_value());
    EXPECT_FALSE(fifo->has_value());
    EXPECT_EQ(progress.load(), 2u);
    // Each skip is reported on stderr with its path, and the missing file also with the system's
    // reason.
    EXPECT_NE(err.find("[korvan] skip unreadable: " + (dir / "gone").native() + " (No such file or directory)\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("[korvan] skip non-file: " + (dir / "fifo").native() + "\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace korvan::test
