// Report channels: a thread's channel is the innermost one open on it, is
// seen by no other thread, takes the outcomes recorded in order, and an
// object that took a channel can still record there after it closed.
#include "platform/report_channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace tallyleaf::platform {
namespace {

ReportOutcome Outcome(ReportStatus status, std::string file) {
    ReportOutcome outcome;
    outcome.status = status;
    outcome.file = std::move(file);
    return outcome;
}

TEST(ReportChannelTest, TheInnermostChannelOfTheThreadIsInForce) {
    EXPECT_EQ(ThreadReportChannel(), nullptr);
    ReportDestination pdf;
    pdf.output = ReportOutput::PdfFile;
    pdf.path = "outer.pdf";
    ScopedReportChannel outer(pdf);
    ASSERT_NE(ThreadReportChannel(), nullptr);
    EXPECT_EQ(ThreadReportChannel()->Destination(), pdf);
    std::shared_ptr<ReportChannel> seenElsewhere = std::make_shared<ReportChannel>(std::nullopt);
    std::thread([&] { seenElsewhere = ThreadReportChannel(); }).join();
    EXPECT_EQ(seenElsewhere, nullptr);
    {
        ScopedReportChannel inner;
        EXPECT_EQ(ThreadReportChannel()->Destination(), std::nullopt);
        ThreadReportChannel()->Record(Outcome(ReportStatus::Cancelled, ""));
        EXPECT_EQ(inner.Outcomes().size(), 1u);
    }
    EXPECT_EQ(ThreadReportChannel()->Destination(), pdf);
    EXPECT_TRUE(outer.Outcomes().empty());
}

TEST(ReportChannelTest, OutcomesAreKeptInOrderAlsoAfterTheScope) {
    std::shared_ptr<ReportChannel> taken;
    std::vector<ReportOutcome> outcomes;
    {
        ScopedReportChannel channel;
        taken = ThreadReportChannel();
        taken->Record(Outcome(ReportStatus::Printed, "preview.pdf"));
        taken->Record(Outcome(ReportStatus::Failed, ""));
        outcomes = channel.Outcomes();
    }
    EXPECT_EQ(ThreadReportChannel(), nullptr);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].file, "preview.pdf");
    EXPECT_EQ(outcomes[1].status, ReportStatus::Failed);
    // The engine object that took the channel outlives the scope.
    taken->Record(Outcome(ReportStatus::Sent, ""));
    EXPECT_EQ(taken->Outcomes().size(), 3u);
}

}  // namespace
}  // namespace tallyleaf::platform
