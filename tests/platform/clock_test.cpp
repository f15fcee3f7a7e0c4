// The message pump runs this thread's sources, and survives one that throws.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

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

TEST(ClockTest, MonotonicClockMovesForward) {
    double t0 = MonotonicSeconds();
    WaitForMessages(0.01);
    EXPECT_GT(MonotonicSeconds(), t0);
}

}  // namespace
}  // namespace tallyleaf::platform
