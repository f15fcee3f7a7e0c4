// The printer's turns in a batch: jobs are sent in the order of the reports
// whatever order the reports end in, a report without a job lets the next
// go, a worker starts a report only within the window ahead of the next
// turn (so the finished jobs waiting never exceed it), a waiting worker gives
// up when the run stops, and closing passes over reports never started.
#include "host/ordered_submission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace tallyleaf::host {
namespace {

using platform::HeldPrintJob;
using platform::ReportOutcome;

// Records the reports whose jobs were sent, in the order sent.
class SentReports {
public:
    OrderedSubmission::Send Sender() {
        return [this](std::size_t report, std::vector<HeldPrintJob>& jobs) {
            ReportOutcome outcome;
            for (auto& job : jobs) job(outcome);
            std::lock_guard lock(mutex_);
            sent_.push_back(report);
        };
    }
    std::vector<std::size_t> Sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::size_t> sent_;
};

std::vector<HeldPrintJob> OneJob() {
    return {[](ReportOutcome& outcome) { outcome.printJob = 1; }};
}

TEST(OrderedSubmissionTest, JobsGoInTheOrderOfTheReportsWhateverOrderTheyEndIn) {
    SentReports sent;
    OrderedSubmission turns(6, 6, sent.Sender());
    turns.Finish(5, OneJob());
    turns.Finish(3, OneJob());
    turns.Finish(4, {});  // failed or refused: no job
    turns.Finish(1, OneJob());
    turns.Finish(2, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(sent.Sent().empty()) << "nothing goes before the first report's turn";
    turns.Finish(0, OneJob());
    turns.Close();
    EXPECT_EQ(sent.Sent(), (std::vector<std::size_t>{0, 1, 3, 5}));
}

TEST(OrderedSubmissionTest, AReportStartsOnlyWithinTheWindowAheadOfTheNextTurn) {
    SentReports sent;
    OrderedSubmission turns(10, 3, sent.Sender());
    EXPECT_TRUE(turns.HasRoom(0));
    EXPECT_TRUE(turns.HasRoom(2));
    EXPECT_FALSE(turns.HasRoom(3));
    turns.Finish(1, OneJob());
    turns.Finish(2, OneJob());
    EXPECT_FALSE(turns.HasRoom(3)) << "the first report still runs";
    turns.Finish(0, {});
    EXPECT_TRUE(turns.WaitForRoom(5, [] { return false; }));
    EXPECT_FALSE(turns.HasRoom(6));
    // Room comes once report 2 is taken, its job may still be going out on
    // the sender's thread: closing waits for it (and passes over 3 to 9).
    turns.Close();
    EXPECT_EQ(sent.Sent(), (std::vector<std::size_t>{1, 2}));
}

TEST(OrderedSubmissionTest, AWaitingWorkerGivesUpWhenTheRunStopsAndClosingPassesOverWhatNeverRan) {
    SentReports sent;
    OrderedSubmission turns(4, 2, sent.Sender());
    // Report 0 is never started (the run stopped first); report 1 was.
    std::atomic<bool> stopped{false};
    bool waited = true;
    std::thread worker([&] { waited = turns.WaitForRoom(2, [&] { return stopped.load(); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stopped = true;
    worker.join();
    EXPECT_FALSE(waited);
    turns.Finish(1, OneJob());
    turns.Close();
    EXPECT_EQ(sent.Sent(), (std::vector<std::size_t>{1}));
}

// Workers as a batch runs them: each takes the next report, waits for room,
// takes its time (a few reports far longer), and ends it. However they
// interleave, the jobs go in order and no more finished jobs wait than the
// window allows.
TEST(OrderedSubmissionTest, ManyWorkersKeepTheOrderAndTheWindow) {
    constexpr std::size_t kReports = 600, kWindow = 8;
    std::atomic<int> waiting{0}, mostWaiting{0};
    std::mutex mutex;
    std::vector<std::size_t> sent;
    OrderedSubmission turns(kReports, kWindow, [&](std::size_t report, std::vector<HeldPrintJob>&) {
        --waiting;
        std::lock_guard lock(mutex);
        sent.push_back(report);
    });
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 5; ++w) {
        workers.emplace_back([&, w] {
            std::mt19937 random(static_cast<unsigned>(w));
            for (std::size_t i; (i = next.fetch_add(1)) < kReports;) {
                ASSERT_TRUE(turns.WaitForRoom(i, [] { return false; }));
                const auto time = std::chrono::microseconds(i % 97 == 0 ? 20000 : random() % 300);
                std::this_thread::sleep_for(time);
                if (i % 11 == 0) {
                    turns.Finish(i, {});
                    continue;
                }
                const int now = ++waiting;
                for (int most = mostWaiting.load();
                     now > most && !mostWaiting.compare_exchange_weak(most, now);) {
                }
                turns.Finish(i, OneJob());
            }
        });
    }
    for (auto& worker : workers) worker.join();
    turns.Close();
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < kReports; ++i)
        if (i % 11 != 0) expected.push_back(i);
    EXPECT_EQ(sent, expected);
    // The window counts the jobs not yet taken; `waiting` also counts, until
    // the sender's call, the one job taken and going out.
    EXPECT_LE(mostWaiting.load(), static_cast<int>(kWindow) + 1);
    EXPECT_GE(mostWaiting.load(), 2) << "the workers never got ahead of the next turn";
}

}  // namespace
}  // namespace tallyleaf::host
