/*
 * Tests the pure text and number helpers behind the views, without drawing any frame: byte sizes,
 * toast opacity, progress and result lines, the progress fraction and the drop box width. The
 * ProgressTexts fixture sends the app's time through a clock seam, so the elapsed-time texts are
 * computed from exact durations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/window/central_view.hpp"
#include "gui/window/drop_zone.hpp"
#include "gui/window/progress_views.hpp"
#include "gui/window/result_views.hpp"
#include "gui/window/test_results_view.hpp"
#include "gui/window/toast_view.hpp"

namespace korvan {
namespace {

using namespace std::chrono_literals;

TEST(ByteSizeText, UnitsOf1024WithOneDecimal) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // 1023 bytes is still shown in bytes, and 1024 becomes 1.0 KiB. The uint64 maximum lies just
    // under 2^64 and rounds to 16.0 EiB at one decimal.
    const Case cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {20ull << 20, "20.0 MiB"},
        {(1ull << 30) * 3 / 2, "1.5 GiB"},
        {1ull << 40, "1.0 TiB"},
        {1ull << 50, "1.0 PiB"},
        {std::numeric_limits<std::uint64_t>::max(), "16.0 EiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(byte_size_text(c.bytes), c.text) << c.bytes;
}

TEST(ToastOpacity, FadesInThenHoldsThenFadesOut) {
    struct Case {
        double age;
        float lifetime;
        float opacity;
    };
    // With a lifetime of 4, the fade takes 0.3 s at each end, so age 0.15 and age 3.5 both give
    // 0.5. With a lifetime of 0.25, age 0.2 gives 0.2 / 0.3 = 2/3.
    const Case cases[] = {
        {0.0, 4, 0.0f},  {0.15, 4, 0.5f}, {0.3, 4, 1.0f},  {0.6, 4, 1.0f},  {3.0, 4, 1.0f},
        {3.5, 4, 0.5f},  {4.0, 4, 0.0f},  {9.0, 4, 0.0f},  {0.2, 0.25f, 2.0f / 3.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(toast_opacity(c.age, c.lifetime), c.opacity, 1e-5) << c.age;
}

struct ProgressTexts : ::testing::Test {
    KorvanApp app;
    // The clock starts at the epoch, and job_started is left unset until a test sets it.
    Instant clock{};

    ProgressTexts() { app.seams.now = [this] { return clock; }; }
};

TEST_F(ProgressTexts, ExtractingLines) {
    app.total_files = 12;
    app.total_bytes = 1536;
    app.progress.store(5);
    app.job_started = clock;
    // 2340 ms is shown as "2.3s".
    clock += 2340ms;
    EXPECT_EQ(extracting_subtitle(app), "12 files  |  1.5 KiB");
    EXPECT_EQ(extracting_detail(app, app.progress.load()), "Extracting 5 of 12 | 2.3s");
}

TEST_F(ProgressTexts, ElapsedIsZeroWithoutStartOrWithAClockBehind) {
    EXPECT_EQ(elapsed_seconds(app), 0.0);
    // A start time later than now gives 0 rather than a negative time.
    app.job_started = clock + 5s;
    EXPECT_EQ(elapsed_seconds(app), 0.0);
    EXPECT_EQ(extracting_detail(app, app.progress.load()), "Extracting 0 of 0 | 0.0s");
}

TEST_F(ProgressTexts, ExtractDoneStatsAndZeroSeconds) {
    app.total_files = 3;
    app.total_bytes = 10ull << 20;
    // 10 MiB in 2 s gives 5.0 MiB/s, and zero seconds gives "0 B/s" with no division.
    EXPECT_EQ(extract_done_stats(app, 2.0), "3 files  |  10.0 MiB  |  2.00s  |  5.0 MiB/s");
    EXPECT_EQ(extract_done_stats(app, 0.0), "3 files  |  10.0 MiB  |  0.00s  |  0 B/s");
}

TEST(CompressDoneStats, RatioOfTheInputAndSpeed) {
    CompressResult result;
    result.file_count = 3;
    result.original_size = 10ull << 20;
    result.compressed_size = 4ull << 20;
    result.elapsed_secs = 2.0;
    // The ratio is compressed over original, so 4 of 10 MiB is 40%. An original of 0 gives 0%, and
    // output larger than its input shows above 100%.
    EXPECT_EQ(compress_done_stats(result), "3 files  |  10.0 MiB >> 4.0 MiB (40%)  |  2.00s  |  5.0 MiB/s");
    result.original_size = 0;
    result.compressed_size = 22;
    EXPECT_EQ(compress_done_stats(result), "3 files  |  0 B >> 22 B (0%)  |  2.00s  |  0 B/s");
    result.original_size = 100;
    result.compressed_size = 150;
    result.elapsed_secs = 0;
    EXPECT_EQ(compress_done_stats(result), "3 files  |  100 B >> 150 B (150%)  |  0.00s  |  0 B/s");
}

TEST(ResultTexts, SummaryAndCrc) {
    ArchiveTestResult result;
    result.tested = 10;
    result.passed = 8;
    result.failed = 2;
    result.elapsed_secs = 1.234;
    EXPECT_EQ(test_summary(result), "10 tested  |  8 passed  |  2 failed  |  1.23s");
    // The CRC is shown as eight uppercase hex digits, padded with zeros.
    EXPECT_EQ(crc_text(0xABC), "00000ABC");
    EXPECT_EQ(crc_text(0), "00000000");
    EXPECT_EQ(crc_text(0xDEADBEEF), "DEADBEEF");
}

TEST(ProgressFraction, NeverDividesByZeroAndBarIsClamped) {
    EXPECT_EQ(progress_fraction(0, 0), 0.0f);
    EXPECT_EQ(progress_fraction(7, 0), 0.0f);
    EXPECT_FLOAT_EQ(progress_fraction(1, 4), 0.25f);
    // The fraction itself is not clamped to 1.
    EXPECT_FLOAT_EQ(progress_fraction(9, 4), 2.25f);  // the bar itself draws at most full
}

TEST(DropBox, WidthIsClamped) {
    EXPECT_EQ(drop_box_width(250), 220);
    EXPECT_EQ(drop_box_width(400), 320);
    EXPECT_EQ(drop_box_width(1000), 380);
}

}  // namespace
}  // namespace korvan
