// The batch's progress display: durations, the bar and the plain line.
#include "host/progress.h"

#include <gtest/gtest.h>

namespace tallyleaf::host {
namespace {

TEST(Progress, FormatsDurations) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const auto& c : {Case{0, "0s"}, Case{59.4, "59s"}, Case{60, "1m00s"}, Case{185, "3m05s"},
                          Case{7260, "2h01m"}, Case{-3, "0s"}})
        EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(Progress, BarShowsCountRateAndTimeLeft) {
    EXPECT_EQ(ProgressBar(250, 1000, 10, 80),
              "[##########..............................]  250/1000  25.0/s  30s left");
    EXPECT_EQ(ProgressBar(1000, 1000, 20, 80),
              "[########################################]  1000/1000  50.0/s  done");
    EXPECT_EQ(ProgressBar(0, 10, 0, 80).substr(0, 3), "[..");
    // A narrow terminal keeps the figures and drops the bar.
    EXPECT_EQ(ProgressBar(250, 1000, 10, 30), "250/1000  25.0/s  30s left");
}

TEST(Progress, PlainLineForLogs) {
    EXPECT_EQ(ProgressLine(350, 1000, 5), "tallyleaf: 350/1000 statements, 70.0/s, 9s left");
    EXPECT_EQ(ProgressLine(1000, 1000, 10), "tallyleaf: 1000/1000 statements, 100.0/s");
}

}  // namespace
}  // namespace tallyleaf::host
