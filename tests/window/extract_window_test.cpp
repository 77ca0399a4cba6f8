// Extraction named on the command line of an archive whose listing is slow:
// the window must draw from the start and keep drawing while the totals are
// gathered, as its frame log shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "window_harness.hpp"

namespace korvan::test {
namespace {

using namespace std::chrono_literals;

// Milliseconds from the launch to the first frame of a window with no archive.
double plain_first_frame_ms(const Xvfb& x) {
    const double launched = now_unix_ms();
    AppWindow app(x, {}, {"KORVAN_FRAME_LOG=1"});
    EXPECT_TRUE(app.ok()) << app.output();
    const auto times = frame_times(app.output());
    return times.empty() ? 1e9 : times.front() - launched;
}

// A tar.bz2 of 64 MB of text, its bzip2 streams made side by side: listing it
// decodes all of it, a few seconds on this machine.
fs::path make_slow_archive(const fs::path& dir) {
    fs::create_directories(dir / "in/d");
    const std::string script =
        "head -c 48000000 /dev/urandom | base64 -w 100 > in/d/big.txt && tar -cf slow.tar -C in d && "
        "split -n 4 -d slow.tar part. && for p in part.0?; do bzip2 -1 \"$p\" & done; wait; "
        "cat part.0?.bz2 > slow.tar.bz2 && rm slow.tar part.0?.bz2";
    EXPECT_EQ(run({"sh", "-c", script}, dir).status, 0);
    return dir / "slow.tar.bz2";
}

TEST(ExtractWindow, CommandLineExtractionDrawsWhileTheSlowArchiveIsListed) {
    if (!have_tool("xdotool") || !have_tool("bzip2")) GTEST_SKIP() << "no xdotool or bzip2";
    auto x = Xvfb::start();
    if (!x) GTEST_SKIP() << "no Xvfb";
    const fs::path archive = make_slow_archive(x->scratch());
    const std::uintmax_t size = fs::file_size(x->scratch() / "in/d/big.txt");
    const auto listing_started = std::chrono::steady_clock::now();
    ASSERT_EQ(run({(AppWindow::binary().parent_path() / "korvan-bench").native(), "list", archive.native()}).status, 0);
    const double listing_ms = Ms(std::chrono::steady_clock::now() - listing_started).count();

    const double plain_ms = plain_first_frame_ms(*x);
    const fs::path out = x->scratch() / "out";
    const auto extracted = [&] {
        std::error_code ec;
        return fs::file_size(out / "d/big.txt", ec) == size;
    };
    const double launched = now_unix_ms();
    AppWindow app(*x, {archive.native(), out.native()}, {"KORVAN_FRAME_LOG=1"});
    ASSERT_TRUE(app.ok()) << app.output();
    for (int i = 0; i < 1200 && !extracted(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(extracted());
    const double finished = now_unix_ms();
    // The window without an archive wrote to the same output: its frames came before this launch.
    std::vector<double> times = frame_times(app.output());
    std::erase_if(times, [&](double shown) { return shown < launched; });
    ASSERT_FALSE(times.empty());
    double longest_gap = 0;
    for (std::size_t i = 1; i < times.size() && times[i] <= finished; ++i) {
        longest_gap = std::max(longest_gap, times[i] - times[i - 1]);
    }
    const double first_ms = times.front() - launched;
    // Listed on the interface thread, the first frame waits for the whole listing.
    EXPECT_LT(first_ms, plain_ms + listing_ms / 2)
        << "first frame " << first_ms << " ms; without an archive " << plain_ms << " ms; listing " << listing_ms << " ms";
    EXPECT_LT(longest_gap, listing_ms / 2) << "longest gap between frames " << longest_gap << " ms";
    EXPECT_GT(finished - times.front(), listing_ms / 2) << "the listing ran after the first frame";
}

}  // namespace
}  // namespace korvan::test
