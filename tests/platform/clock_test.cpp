// The message pump runs this thread's sources, and survives one that throws.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tallyleaf::platform {
namespace {

TEST(ClockTest, RunsEachRegisteredSourceOncePerCall) {
    int a = 0, b = 0;
    {
        MessageSource first([&] { ++a; });
        MessageSource second([&] {
            ++b;
            throw std::runtime_error("boom");
        });
        EXPECT_THROW(RunPendingMessages(), std::runtime_error);
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 1);
    }
    RunPendingMessages();  // both dropped
    EXPECT_EQ(a, 1);
}

TEST(ClockTest, SourcesBelongToTheirThread) {
    int runs = 0;
    MessageSource source([&] { ++runs; });
    std::thread([] { RunPendingMessages(); }).join();
    EXPECT_EQ(runs, 0);
}

TEST(ClockTest, ASourceThatCanWaitWaitsInsteadOfTheSleep) {
    std::vector<double> waits;
    {
        MessageSource plain([] {});
        MessageSource waiting([] {}, [&](double seconds) { waits.push_back(seconds); });
        const double t0 = MonotonicSeconds();
        WaitForMessages(5);  // the source returns at once; a sleep would not
        EXPECT_LT(MonotonicSeconds() - t0, 1.0);
    }
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0], 5);
    const double t0 = MonotonicSeconds();
    WaitForMessages(0.05);  // no source left: the system's sleep
    EXPECT_GE(MonotonicSeconds() - t0, 0.04);
    EXPECT_EQ(waits.size(), 1u);
}

TEST(ClockTest, MonotonicClockMovesForward) {
    double t0 = MonotonicSeconds();
    WaitForMessages(0.01);
    EXPECT_GT(MonotonicSeconds(), t0);
}

}  // namespace
}  // namespace tallyleaf::platform
