/*
 * Runs the job wrappers from workers.hpp on the calling thread with fake EngineOps, then reads the
 * one result each wrapper stored in its ResultSlot and, where captured, what it wrote to stderr.
 * Each run_*_job calls a single engine operation and stores either its value or an error text. An
 * engine error, a thrown std::exception and a thrown non-exception each become that text. The
 * guarded jobs log failures tagged with the job's label, while an engine error in the list job is
 * not logged. take() hands the result out once and is empty afterwards. The compress job also
 * checks the user's existing files before the engine writes and splits the output into numbered
 * parts.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "gui/core/workers.hpp"
#include "support/temp_dir.hpp"

namespace korvan {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// An inner error wrapped in an outer message; the tests expect only the outermost text to be
// stored.
std::unexpected<Error> engine_error() { return fail(Error("CRC 불일치").wrap("ZIP 파일 파싱 실패")); }

// What one guarded job stores and logs when its engine call ends a given way.
struct WrapperCase {
    const char* name;
    std::function<void()> raise;  // empty: the call returns engine_error()
    // The exact error text left in the slot.
    std::string stored;
    // The exact stderr output, including its trailing newline.
    std::string logged;
};

class JobWrapper : public ::testing::TestWithParam<WrapperCase> {};

TEST_P(JobWrapper, StoresAndLogsTheFailure) {
    const WrapperCase& c = GetParam();
    EngineOps ops;
    // The lambda captures c by reference, which holds because it runs only inside this test body.
    ops.test = [&](const fs::path&, Progress&) -> Result<ArchiveTestResult> {
        if (c.raise) c.raise();
        return engine_error();
    };
    ResultSlot<ArchiveTestResult> slot;
    CaptureStderr();
    run_test_job(ops, "/a.zip", slot, ProgressCounter{});
    EXPECT_EQ(GetCapturedStderr(), c.logged);
    auto taken = slot.take();
    // The outer optional shows that the job stored something, and the inner Result being false
    // shows that it was an error.
    ASSERT_TRUE(taken && !*taken);
    EXPECT_EQ(taken->error(), c.stored);
}

// An exception whose what() is empty, used to show the fallback text that names the job.
struct Silent : std::exception {
    const char* what() const noexcept override { return ""; }
};

INSTANTIATE_TEST_SUITE_P(
    Outcomes, JobWrapper,
    ::testing::Values(
        WrapperCase{"EngineErrorKeepsOutermost", {}, "ZIP 파일 파싱 실패", "[korvan] Test ERROR: ZIP 파일 파싱 실패\n"},
        WrapperCase{"ExceptionWithText", [] { throw std::runtime_error("boom"); }, "Internal error: boom",
                    "[korvan] Test PANIC: Internal error: boom\n"},
        WrapperCase{"ExceptionWithoutText", [] { throw Silent(); }, "Internal error during Test",
                    "[korvan] Test PANIC: Internal error during Test\n"},
        WrapperCase{"NotAnException", [] { throw 42; }, "Internal error during Test",
                    "[korvan] Test PANIC: Internal error during Test\n"}),
    [](const auto& info) { return info.param.name; });

TEST(CompressJob, FaultIsStoredAsInternalErrorWithItsLabel) {
    EngineOps ops;
    ops.compress = [](const std::vector<std::string>&, const fs::path&, const CompressOptions&,
                      Progress&) -> Result<CompressResult> { throw std::runtime_error("bad alloc here"); };
    ResultSlot<CompressResult> slot;
    CaptureStderr();
    run_compress_job(ops, {"/in"}, "/out.zip", {}, {}, slot, ProgressCounter{});
    // The compress job logs under its own label, "Compress".
    EXPECT_EQ(GetCapturedStderr(), "[korvan] Compress PANIC: Internal error: bad alloc here\n");
    EXPECT_EQ(slot.take()->error(), "Internal error: bad alloc here");
}

TEST(CompressJob, SplitsIntoPartsAndKeepsTheEngineFigures) {
    test::TempDir dir;
    EngineOps ops;
    ops.compress = [](const std::vector<std::string>&, const fs::path& output, const CompressOptions&,
                      Progress& progress) -> Result<CompressResult> {
        // The fake engine writes 25 bytes, so a split_size of 10 gives parts of 10, 10 and 5 named
        // out.001 to out.003.
        test::write_file(output, std::string(25, 'z'));
        progress += 2;
        return CompressResult{{output}, 2, 400, 25, 1.5, CompressMethod::Deflate};
    };
    CompressOptions options;
    options.split_size = 10;
    ResultSlot<CompressResult> slot;
    ProgressCounter progress;
    run_compress_job(ops, {"/in"}, dir / "out.zip", options, {}, slot, progress);
    auto taken = slot.take();
    ASSERT_TRUE(taken && *taken) << taken->error();
    EXPECT_EQ((*taken)->output_files, (std::vector<fs::path>{dir / "out.001", dir / "out.002", dir / "out.003"}));
    // The compressed size and file count come from the engine's result, and the whole archive
    // out.zip is removed once it is split.
    EXPECT_EQ((*taken)->compressed_size, 25u);
    EXPECT_EQ((*taken)->file_count, 2u);
    EXPECT_EQ(progress.load(), 2u);
    EXPECT_FALSE(fs::exists(dir / "out.zip"));
}

// The user's files at the job's names: replaced only when the form showed
// them; otherwise refused before anything is written.
TEST(CompressJob, ReplacesOnlyTheFilesTheFormShowed) {
    struct Case {
        const char* name;
        // std::nullopt writes a single archive; a value splits the output into parts of that size.
        std::optional<std::uint64_t> split_size;
        std::vector<std::string> present;
        // shown says the form listed these files, which makes them the only ones the job may
        // replace.
        bool shown;
    };
    const Case cases[] = {
        {"archive, shown", std::nullopt, {"out.zip"}, true},
        {"archive, not shown", std::nullopt, {"out.zip"}, false},
        {"older parts, shown", 10, {"out.001", "out.002", "out.003", "out.004"}, true},
        {"an unrelated first part, not shown", 10, {"out.001"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::vector<fs::path> shown;
        for (const auto& name : c.present) {
            test::write_file(dir / name, "the user's");
            if (c.shown) shown.push_back(dir / name);
        }
        bool compressed = false;
        EngineOps ops;
        ops.compress = [&](const std::vector<std::string>&, const fs::path& output, const CompressOptions&,
                           Progress&) -> Result<CompressResult> {
            compressed = true;
            test::write_file(output, std::string(25, 'z'));
            return CompressResult{{output}, 1, 25, 25, 0.1, CompressMethod::Store};
        };
        CompressOptions options;
        options.split_size = c.split_size;
        ResultSlot<CompressResult> slot;
        run_compress_job(ops, {"/in"}, dir / "out.zip", options, shown, slot, ProgressCounter{});
        auto taken = slot.take();
        ASSERT_TRUE(taken);
        if (!c.shown) {
            ASSERT_FALSE(*taken);
            // The refusal names the first file that is present.
            EXPECT_EQ(taken->error(), "Output already exists: " + (dir / c.present.front()).native());
            EXPECT_FALSE(compressed) << "written before the refusal";
            for (const auto& name : c.present) EXPECT_EQ(test::read_file(dir / name), "the user's");
            continue;
        }
        ASSERT_TRUE(*taken) << taken->error();
        for (const auto& output : (*taken)->output_files) EXPECT_NE(test::read_file(output), "the user's");
        if (c.split_size) {
            EXPECT_FALSE(fs::exists(dir / "out.004")) << "a part of the older set stands";
        }
    }
}

// With no split size, the engine's result passes through unchanged; the fake engine writes
// nothing, so the directory need not exist.
TEST(CompressJob, WithoutPartSizeTheResultPassesThrough) {
    EngineOps ops;
    ops.compress = [](const std::vector<std::string>& inputs, const fs::path& output, const CompressOptions&,
                      Progress&) -> Result<CompressResult> {
        return CompressResult{{output}, inputs.size(), 1, 1, 0.0, CompressMethod::Store};
    };
    ResultSlot<CompressResult> slot;
    run_compress_job(ops, {"/a", "/b"}, "/nowhere/out.zip", {}, {}, slot, ProgressCounter{});
    auto taken = slot.take();
    ASSERT_TRUE(taken && *taken);
    EXPECT_EQ((*taken)->output_files, std::vector<fs::path>{"/nowhere/out.zip"});
    EXPECT_EQ((*taken)->file_count, 2u);
}

TEST(ListJob, StoresFormatEntriesAndPath) {
    EngineOps ops;
    ops.list = [](const fs::path&) -> Result<ArchiveListing> {
        EntryInfo entry;
        entry.name = "a.txt";
        return ArchiveListing{ArchiveFormat::TarGz, {entry}};
    };
    ResultSlot<OpenResult> slot;
    run_list_job(ops, "/x/a.tgz", slot);
    auto taken = slot.take();
    ASSERT_TRUE(taken && *taken);
    EXPECT_EQ((*taken)->format, ArchiveFormat::TarGz);
    EXPECT_EQ((*taken)->path, "/x/a.tgz");
    ASSERT_EQ((*taken)->entries.size(), 1u);
    // A second take() finds the slot empty.
    EXPECT_FALSE(slot.take()) << "taken once, the slot is empty";
}

TEST(ListJob, ErrorsAndFaultsBothEndInAnErrorText) {
    EngineOps ops;
    ops.list = [](const fs::path&) -> Result<ArchiveListing> { return engine_error(); };
    ResultSlot<OpenResult> slot;
    CaptureStderr();
    run_list_job(ops, "/a.zip", slot);
    // An engine error in the list job is stored with the "Failed to open archive: " prefix but is
    // not logged.
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(slot.take()->error(), "Failed to open archive: ZIP 파일 파싱 실패");

    ops.list = [](const fs::path&) -> Result<ArchiveListing> { throw std::runtime_error("torn"); };
    CaptureStderr();
    run_list_job(ops, "/a.zip", slot);
    // Whatever is logged for the thrown case is discarded, since only the stored text is checked.
    GetCapturedStderr();
    EXPECT_EQ(slot.take()->error(), "Failed to open archive: Internal error: torn");
}

TEST(ExtractJob, StoresSecondsAndCountsIntoTheSharedCounter) {
    EngineOps ops;
    fs::path seen_dest;
    ops.extract = [&](const fs::path&, const fs::path& dest, Progress& progress) -> Result<ArchiveFormat> {
        seen_dest = dest;
        progress += 4;
        return ArchiveFormat::Zip;
    };
    ResultSlot<double> slot;
    ProgressCounter progress;
    run_extract_job(ops, "/a.zip", "/dest", slot, progress);
    auto taken = slot.take();
    ASSERT_TRUE(taken && *taken);
    // The slot holds the elapsed seconds, and the engine's own counter is the shared one for a
    // single extraction.
    EXPECT_GE(**taken, 0.0);
    EXPECT_EQ(seen_dest, "/dest");
    EXPECT_EQ(progress.load(), 4u);
}

TEST(BatchExtractJob, OneFailureIsListedAndTheOthersStillRun) {
    EngineOps ops;
    std::vector<fs::path> dests;
    ops.extract = [&](const fs::path& archive, const fs::path& dest, Progress& own) -> Result<ArchiveFormat> {
        dests.push_back(dest);
        own += 100;  // must not reach the shared counter
        if (archive == "/in/b.zip") return engine_error();
        return ArchiveFormat::Zip;
    };
    ResultSlot<double> slot;
    ProgressCounter progress;
    CaptureStderr();
    // Each archive goes to default_extract_dest, so the relative "c.tar.gz" goes to "./c.tar".
    run_batch_extract_job(ops, {"/in/a.zip", "/in/b.zip", "c.tar.gz"}, slot, progress);
    EXPECT_EQ(GetCapturedStderr(), "[korvan] BatchExtract ERROR: Failed:\n/in/b.zip: ZIP 파일 파싱 실패\n");
    EXPECT_EQ(slot.take()->error(), "Failed:\n/in/b.zip: ZIP 파일 파싱 실패");
    EXPECT_EQ(dests, (std::vector<fs::path>{"/in/a", "/in/b", "./c.tar"}));
    // The shared counter counts archives handled, the failed one included, which gives 3, while
    // the engine's 100 per archive goes elsewhere.
    EXPECT_EQ(progress.load(), 3u);
}

TEST(BatchExtractJob, AllSucceedingStoresSecondsAndCountsArchives) {
    EngineOps ops;
    ops.extract = [](const fs::path&, const fs::path&, Progress& own) -> Result<ArchiveFormat> {
        own += 7;
        return ArchiveFormat::Zip;
    };
    ResultSlot<double> slot;
    ProgressCounter progress;
    run_batch_extract_job(ops, {"/a.zip", "/b.zip"}, slot, progress);
    auto taken = slot.take();
    ASSERT_TRUE(taken && *taken);
    // Two archives give 2, not the engines' 14.
    EXPECT_EQ(progress.load(), 2u);
}

TEST(BatchExtractJob, EveryFailureGetsItsOwnLine) {
    EngineOps ops;
    ops.extract = [](const fs::path&, const fs::path&, Progress&) -> Result<ArchiveFormat> { return fail("nope"); };
    ResultSlot<double> slot;
    CaptureStderr();
    run_batch_extract_job(ops, {"/a.zip", "/b\xff.zip"}, slot, ProgressCounter{});
    GetCapturedStderr();
    // The invalid byte \xff in the path is shown as the UTF-8 replacement character \xEF\xBF\xBD.
    EXPECT_EQ(slot.take()->error(), "Failed:\n/a.zip: nope\n/b\xEF\xBF\xBD.zip: nope");
}

TEST(DefaultExtractDest, BesideTheArchiveWithoutLastExtension) {
    // Only the last extension is dropped. A name that starts with a dot, or one with no extension,
    // is kept as it is, and a bare name is placed in "./".
    EXPECT_EQ(default_extract_dest("/data/set.tar.gz"), "/data/set.tar");
    EXPECT_EQ(default_extract_dest("/p/photos.zip"), "/p/photos");
    EXPECT_EQ(default_extract_dest("photos.zip"), "./photos");
    EXPECT_EQ(default_extract_dest("/p/.zip"), "/p/.zip");
    EXPECT_EQ(default_extract_dest("/p/README"), "/p/README");
    // A name already taken goes to the first free one after it.
    test::TempDir dir;
    // Both a directory and a file take a name, so "photos 2" is skipped and "photos 3" is chosen.
    fs::create_directory(dir / "photos");
    test::write_file(dir / "photos 2", "a file of that name");
    EXPECT_EQ(default_extract_dest(dir / "photos.zip"), dir / "photos 3");
}

TEST(EditJob, PassesOperationsAndOptions) {
    EngineOps ops;
    std::size_t seen_ops = 0;
    ops.edit = [&](const fs::path&, const std::vector<ZipEditOp>& edits, const CompressOptions&,
                   Progress& progress) -> Result<ZipEditResult> {
        seen_ops = edits.size();
        // The edit job passes the engine's progress into the shared counter and the engine's
        // final_count into the slot.
        ++progress;
        return ZipEditResult{3, 2, 0.1};
    };
    ResultSlot<ZipEditResult> slot;
    ProgressCounter progress;
    run_edit_job(ops, fs::path("/a.zip"), {ZipEditDelete{1}, ZipEditDelete{2}}, {}, slot, progress);
    EXPECT_EQ(seen_ops, 2u);
    EXPECT_EQ(progress.load(), 1u);
    EXPECT_EQ((*slot.take())->final_count, 2u);
}

}  // namespace
}  // namespace korvan
