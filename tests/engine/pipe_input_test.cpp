// A named pipe where the engine expects a file (an input of create or edit,
// an archive to read) is refused at once: an ordinary open of a pipe without
// a writer would wait for ever, holding the job (or the window) and leaving
// a temporary behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "lib/engine.hpp"
#include "support/temp_dir.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

fs::path make_pipe(const fs::path& path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
    return path;
}

// Runs `operation` on a thread of its own and gives it a few seconds. Should
// it wait on `pipe`, the test fails and opens the pipe's writing end, which
// lets a waiting open return, so the suite goes on instead of hanging.
template <class Operation>
auto promptly(const fs::path& pipe, Operation operation) {
    auto done = std::async(std::launch::async, operation);
    if (done.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting on " << pipe;
        for (int fd = -1; fd < 0 && done.wait_for(10ms) != std::future_status::ready;) {
            fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    return done.get();
}

std::vector<fs::path> folder_items(const fs::path& folder) {
    std::vector<fs::path> items;
    for (const auto& item : fs::directory_iterator(folder)) items.push_back(item.path().filename());
    std::sort(items.begin(), items.end());
    return items;
}

std::vector<std::string> entry_names(const fs::path& archive) {
    auto listing = list_entries(archive);
    EXPECT_TRUE(listing) << listing.error().describe();
    std::vector<std::string> names;
    if (listing) {
        for (const auto& entry : listing->entries) names.emplace_back(entry.name);
    }
    return names;
}

TEST(PipeInput, EditAddingAPipeFailsAndLeavesNothing) {
    TempDir dir;
    write_file(dir / "a.txt", "a");
    Progress progress{0};
    ASSERT_TRUE(compress_files_parallel({(dir / "a.txt").native()}, dir / "a.zip", {}, progress));
    const fs::path pipe = make_pipe(dir / "pipe");
    const std::string before = read_file(dir / "a.zip");
    const auto items = folder_items(dir.path());
    auto edited = promptly(pipe, [&] {
        return apply_zip_edits(dir / "a.zip", {ZipEditAdd{"pipe", pipe}}, {}, progress);
    });
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().message(), "not a regular file: " + pipe.native());
    EXPECT_EQ(read_file(dir / "a.zip"), before);
    EXPECT_EQ(folder_items(dir.path()), items);
}

TEST(PipeInput, CreateRefusesAPipeNamedAsAnInput) {
    TempDir dir;
    write_file(dir / "a.txt", "a");
    const fs::path pipe = make_pipe(dir / "pipe");
    Progress progress{0};
    auto created = promptly(pipe, [&] {
        return compress_files_parallel({(dir / "a.txt").native(), pipe.native()}, dir / "out.zip", {}, progress);
    });
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), "not a regular file: " + pipe.native());
    EXPECT_EQ(folder_items(dir.path()), (std::vector<fs::path>{"a.txt", "pipe"}));
}

TEST(PipeInput, CreateLeavesOutAPipeInsideAFolder) {
    TempDir dir;
    write_file(dir / "d/a.txt", "a");
    const fs::path pipe = make_pipe(dir / "d/pipe");
    Progress progress{0};
    auto created = promptly(pipe, [&] {
        return compress_files_parallel({(dir / "d").native()}, dir / "out.zip", {}, progress);
    });
    ASSERT_TRUE(created) << created.error().describe();
    EXPECT_EQ(entry_names(dir / "out.zip"), (std::vector<std::string>{"d/", "d/a.txt"}));
}

struct ArchiveCase {
    const char* name;  // the pipe's name, which decides the format
    std::function<Error(const fs::path&)> operation;
    std::string message;  // empty: the refusal naming the pipe
};

template <class T>
Error error_of(const Result<T>& result) {
    EXPECT_FALSE(result);
    return result ? Error("succeeded") : result.error();
}

Error listing_error(const fs::path& path) { return error_of(list_entries(path)); }

Error extraction_error(const fs::path& path) {
    Progress progress{0};
    return error_of(extract_archive(path, path.parent_path() / "dest", progress));
}

class PipeArchive : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(PipeArchive, IsRefusedAtOnce) {
    const ArchiveCase& c = GetParam();
    TempDir dir;
    const fs::path pipe = make_pipe(dir / c.name);
    const Error error = promptly(pipe, [&] { return c.operation(pipe); });
    EXPECT_EQ(error.message(), c.message.empty() ? "not a regular file: " + pipe.native() : c.message)
        << error.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Operations, PipeArchive,
    ::testing::Values(
        ArchiveCase{"x.zip", listing_error, ""}, ArchiveCase{"x.tar", listing_error, ""},
        ArchiveCase{"x.tar.gz", listing_error, ""}, ArchiveCase{"x.7z", listing_error, "7z 파일 열기 실패"},
        ArchiveCase{"x.rar", listing_error, "RAR 파일 열기 실패: Could not open archive"},
        ArchiveCase{"x.zip", extraction_error, ""}, ArchiveCase{"x.7z", extraction_error, "7z 해제 실패"},
        ArchiveCase{"x.zip",
                    [](const fs::path& path) {
                        Progress progress{0};
                        return error_of(test_zip_archive(path, progress));
                    },
                    ""},
        ArchiveCase{"x.zip", [](const fs::path& path) { return error_of(extract_entry_to_memory(path, 0)); }, ""},
        ArchiveCase{"x.zip",
                    [](const fs::path& path) {
                        Progress progress{0};
                        return error_of(apply_zip_edits(path, {}, {}, progress));
                    },
                    ""}));

}  // namespace
}  // namespace korvan::test
