// The process killed (SIGKILL) at random points while it creates or edits an
// archive, a few hundred times. Afterwards the target holds either what it
// held before or the whole new archive, nothing outside the output folder
// changed, and the only other trace is a temporary recognisable by its name.
// The points are byte counts of the temporary being written, not delays, so
// a loaded machine moves no kill past the end of a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdio>
#include <random>
#include <regex>
#include <thread>

#include "faults/fault_fixture.hpp"
#include "lib/engine.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

// Runs killed while their temporary was being written, per operation.
constexpr int kKilledMidWay = 100;
// A run outlives its kill only when it ends between the test's look at the
// temporary and the signal; this many runs for so few kills means the
// temporary is not written as expected.
constexpr int kMostRuns = 10 * kKilledMidWay;

// The name of the temporary archive written beside a target: ".korvan-<16 hex digits>.tmp".
constexpr const char* kTemporaryFile = R"(\.korvan-[0-9a-f]{16}\.tmp)";

// The size of the temporary archive now in `folder`, if there is one.
std::optional<std::uintmax_t> temporary_size(const fs::path& folder, const std::regex& temporary) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!std::regex_match(it->path().filename().string(), temporary)) continue;
        const auto size = fs::file_size(it->path(), ec);
        if (!ec) return size;
    }
    return std::nullopt;
}

// Starts `argv` and kills it once the temporary archive it writes in
// `folder` holds `at` bytes or more. Exit status, or -1 when it was killed.
int run_and_kill_at(const std::vector<std::string>& argv, const fs::path& folder, const std::regex& temporary,
                    std::uintmax_t at) {
    const pid_t pid = spawn(argv);
    EXPECT_GT(pid, 0);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ended < 0 && errno != EINTR) return -2;
        if (auto size = temporary_size(folder, temporary); size && *size >= at) {
            ::kill(pid, SIGKILL);
            return wait_for(pid);
        }
        std::this_thread::sleep_for(100us);
    }
}

struct KillCounts {
    int killed = 0;
    int finished = 0;
    int temporaries = 0;  // killed runs that left a temporary behind: killed mid-way
};

// Runs `argv` (which writes `target`) until `kKilledMidWay` runs were killed
// while writing, each at a byte count of the temporary drawn up to the
// archive's whole size; `check` looks at what the run left (its exit status,
// -1 when killed), puts the original back and says whether a temporary was left.
template <class Check>
KillCounts kill_repeatedly(const std::vector<std::string>& argv, const fs::path& target, Check&& check) {
    std::uintmax_t whole = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(wait_for(spawn(argv)), 0);
        whole = fs::file_size(target);
        check(0);
    }
    const std::regex temporary(kTemporaryFile);
    std::mt19937 random(20);
    std::uniform_int_distribution<std::uintmax_t> at(0, whole);
    KillCounts counts;
    while (counts.temporaries < kKilledMidWay) {
        if (counts.killed + counts.finished == kMostRuns) {
            ADD_FAILURE() << counts.temporaries << " of " << kMostRuns << " runs were killed while writing";
            break;
        }
        const int status = run_and_kill_at(argv, target.parent_path(), temporary, at(random));
        EXPECT_NE(status, -2) << "waitpid failed";
        (status == -1 ? counts.killed : counts.finished) += 1;
        counts.temporaries += check(status) ? 1 : 0;
        if (::testing::Test::HasFatalFailure()) break;
    }
    return counts;
}

// Removes the temporaries a killed run may leave in `folder` (the temporary
// archive, the spill folder ".korvan-spill-XXXXXX") and returns how many
// there were; anything else but `target` fails the test.
int remove_temporaries(const fs::path& folder, const std::string& target) {
    const std::regex temporary(std::string(kTemporaryFile) + R"(|\.korvan-spill-[A-Za-z0-9]{6})");
    int found = 0;
    for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (name == target) continue;
        EXPECT_TRUE(std::regex_match(name, temporary)) << "unexpected file " << name;
        fs::remove_all(item.path());
        ++found;
    }
    return found;
}

// The archive at `path` is whole: every entry passes the test, with these names.
void expect_whole_archive(const fs::path& path, const std::vector<std::string>& names) {
    auto listing = list_entries(path);
    ASSERT_TRUE(listing) << listing.error().describe();
    std::vector<std::string> listed;
    for (const auto& entry : listing->entries) listed.emplace_back(entry.name);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, names);
    Progress progress{0};
    auto tested = test_zip_archive(path, progress);
    ASSERT_TRUE(tested) << tested.error().describe();
    EXPECT_EQ(tested->failed, 0u);
}

// A few megabytes in several files, so a run lasts long enough to be cut anywhere.
void add_workload(Sandbox& box) {
    fs::create_directories(box.src / "load");
    for (int i = 0; i < 6; ++i) {
        std::string text;
        while (text.size() < (std::size_t(160) << 10)) text += "log line " + std::to_string(text.size() * 7 % 1000) + "\n";
        write_file(box.src / ("load/text" + std::to_string(i) + ".log"), text);
        write_file(box.src / ("load/random" + std::to_string(i) + ".bin"), random_bytes(std::size_t(160) << 10, i));
    }
}


// Kills `argv` over and over while it writes `target` (which holds something
// already): each time the target is what it was or the whole new archive
// with `names`, and nothing outside the output folder changed.
KillCounts kill_while_writing(const Sandbox& box, const fs::path& target, const std::vector<std::string>& argv,
                              const std::vector<std::string>& names) {
    const std::string old = read_file(target);
    const auto outside = box.snapshot_except({"out"});
    const std::string target_name = target.filename().string();
    return kill_repeatedly(argv, target, [&](int status) {
        const int temporaries = remove_temporaries(box.out, target_name);
        if (status == 0) {
            EXPECT_EQ(temporaries, 0);
        }
        if (status == 0 || read_file(target) != old) expect_whole_archive(target, names);
        EXPECT_EQ(box.snapshot_except({"out"}), outside);
        write_file(target, old);
        return temporaries > 0;
    });
}

void report(const char* operation, const KillCounts& counts) {
    std::printf("[faults] %s: %d killed (%d left a temporary), %d finished first\n", operation, counts.killed,
                counts.temporaries, counts.finished);
}

TEST(KilledProcess, CreateLeavesTheOldTargetOrTheWholeArchive) {
    Sandbox box;
    add_workload(box);
    const fs::path target = box.out / "new.zip";
    write_file(target, "an older archive\n");
    const std::vector<std::string> argv = {bench_program(), "compress", target.string(), (box.src / "load").string(),
                                           "--method", "deflate"};
    std::vector<std::string> names = {"load/"};
    for (const auto& entry : fs::directory_iterator(box.src / "load")) names.push_back("load/" + entry.path().filename().string());
    std::sort(names.begin(), names.end());
    report("create", kill_while_writing(box, target, argv, names));
}

TEST(KilledProcess, EditLeavesTheArchiveAsItWasOrWhollyEdited) {
    Sandbox box;
    add_workload(box);
    const fs::path archive = box.out / "a.zip";
    Progress progress{0};
    ASSERT_TRUE(compress_files_parallel({(box.src / "load").string()}, archive, {}, progress));
    write_file(box.dir / "add.bin", random_bytes(std::size_t(2) << 20, 99));
    auto listing = list_entries(archive);
    ASSERT_TRUE(listing);
    // Entry 0 is the folder; entry 1 is renamed and a large file is added.
    std::vector<std::string> names = {"added.bin", "renamed.log"};
    for (std::size_t i = 2; i < listing->entries.size(); ++i) names.emplace_back(listing->entries[i].name);
    std::sort(names.begin(), names.end());
    const std::vector<std::string> argv = {bench_program(), "edit", archive.string(), "--delete", "0", "--rename", "1",
                                           "renamed.log", "--add", "added.bin", (box.dir / "add.bin").string()};
    report("edit", kill_while_writing(box, archive, argv, names));
}

}  // namespace
}  // namespace korvan::test
