/*
 * Checks toasts: the lifetime each kind gets, how add_toast drops a repeat of the same text within
 * two seconds, and the cap of five toasts shown. The harness clock only moves when advanced by
 * hand, so every gap is exact.
 */
#include <gtest/gtest.h>

#include "gui/core/toasts.hpp"
#include "jobs_harness.hpp"

namespace korvan {
namespace {

TEST(ToastKinds, LifetimeFollowsTheKind) {
    const Instant t = Instant{} + std::chrono::seconds(5);
    const Toast info = Toast::info("i", t), warn = Toast::warn("w", t), error = Toast::error("e", t);
    EXPECT_EQ(info.kind, ToastKind::Info);
    EXPECT_FLOAT_EQ(info.lifetime, 4.0f);
    EXPECT_EQ(warn.kind, ToastKind::Warn);
    EXPECT_FLOAT_EQ(warn.lifetime, 6.0f);
    EXPECT_EQ(error.kind, ToastKind::Error);
    EXPECT_FLOAT_EQ(error.lifetime, 8.0f);
    EXPECT_EQ(error.created, t);
    EXPECT_EQ(error.message, "e");
}

class AddToast : public ::testing::Test {
protected:
    void add(const std::string& message) { add_toast(h.app, Toast::warn(message, h.clock)); }
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& toast : h.app.toasts) out.push_back(toast.message);
        return out;
    }
    test::JobHarness h;
};

// Only the second add is dropped. By the third add, 2.000 s have passed since the shown toast, so
// a gap of exactly two seconds already counts as new.
TEST_F(AddToast, RepeatWithinTwoSecondsIsDroppedThenShownAgain) {
    add("Disk full");
    h.advance(1.999);
    add("Disk full");
    EXPECT_EQ(shown(), std::vector<std::string>{"Disk full"});
    h.advance(0.001);
    add("Disk full");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Disk full", "Disk full"}));
}

TEST_F(AddToast, DifferentTextIsNeverSuppressed) {
    add("a");
    add("b");
    add("a ");
    EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "a "}));
}

// The first toast is created ten seconds after the clock, so the gap to the second is negative and
// the second is still dropped.
TEST_F(AddToast, ClockReadingEarlierCountsAsRepeat) {
    add_toast(h.app, Toast::info("x", h.clock + std::chrono::seconds(10)));
    add("x");
    EXPECT_EQ(h.app.toasts.size(), 1u);
}

// Five toasts is the cap, and each new one past it removes the oldest.
TEST_F(AddToast, SixthPushesOutTheOldest) {
    for (const char* m : {"1", "2", "3", "4", "5", "6"}) add(m);
    EXPECT_EQ(shown(), (std::vector<std::string>{"2", "3", "4", "5", "6"}));
    add("7");
    EXPECT_EQ(shown(), (std::vector<std::string>{"3", "4", "5", "6", "7"}));
}

}  // namespace
}  // namespace korvan
