// The engine and its host's channel: an engine object made on a thread with
// a channel open sends its report to the channel's destination (in place of
// PRINTWELL_OUTPUT) and records there what became of it at each EndReport:
// printed or sent with what was made, cancelled, or failed with the error,
// which still reaches the caller.
#include "platform/report_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/error.h"
#include "printwell/errors.h"
#include "printwell/report.h"
#include "support.h"
#include "support/scoped_environment.h"

namespace printwell {
namespace {

using tallyleaf::platform::ReportDestination;
using tallyleaf::platform::ReportOutcome;
using tallyleaf::platform::ReportOutput;
using tallyleaf::platform::ReportStatus;
using tallyleaf::platform::ScopedReportChannel;
using tallyleaf::testing::ScopedEnvironment;
using ::testing::HasSubstr;

class ReportChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        definition_ = testing::WriteFile(folder_.file("Statement.rdn"), testing::kFixtureDefinition);
    }

    // One header, then EndReport; `cancel` refuses the run first.
    void RunReport(bool cancel = false) {
        auto report = CreateReport();
        report->LoadDefinition(definition_);
        report->GetSection("Header")->GetField("Title")->SetText("Statement");
        report->PrintSection("Header");
        report->SetEmailAddress("ann@example.com");
        report->SetEmailSubject("Rent Summary");
        if (cancel) report->SetCancelled(true);
        report->EndReport();
    }

    static ReportDestination To(ReportOutput output, std::string path = {}) {
        ReportDestination destination;
        destination.output = output;
        destination.path = std::move(path);
        return destination;
    }

    testing::TempFolder folder_;
    std::string definition_;
    // The user's own setting, which a host's destination replaces.
    ScopedEnvironment environment_{{{"PRINTWELL_OUTPUT", "fax"}, {"PRINTWELL_TRACE", ""}}};
};

TEST_F(ReportChannelTest, TheHostsDestinationIsUsedAndWhatWasMadeIsRecorded) {
    const std::string outbox = folder_.file("outbox");
    std::filesystem::create_directory(outbox);
    ScopedEnvironment from(ScopedEnvironment::Values{{"PRINTWELL_MAIL_FROM", "reports@example.com"}});
    struct Case {
        ReportDestination destination;
        ReportStatus status;
        std::string file;  // what the outcome names ("*" for a file in the outbox)
    };
    const Case cases[] = {
        {To(ReportOutput::PdfFile, folder_.file("a.pdf")), ReportStatus::Printed, folder_.file("a.pdf")},
        {To(ReportOutput::TraceFile, folder_.file("a.jsonl")), ReportStatus::Printed,
         folder_.file("a.jsonl")},
        {To(ReportOutput::Preview, folder_.file("p.pdf")), ReportStatus::Printed, folder_.file("p.pdf")},
        {To(ReportOutput::EmailOutbox, outbox), ReportStatus::Sent, "*"},
    };
    for (const auto& c : cases) {
        ScopedReportChannel channel(c.destination);
        RunReport();
        const auto outcomes = channel.Outcomes();
        ASSERT_EQ(outcomes.size(), 1u) << ReportDestinationText(c.destination);
        const ReportOutcome& outcome = outcomes[0];
        EXPECT_EQ(outcome.status, c.status) << ReportDestinationText(c.destination);
        EXPECT_EQ(outcome.outputMode, static_cast<std::int32_t>(c.destination.output));
        if (c.file == "*") {
            EXPECT_EQ(std::filesystem::path(outcome.file).parent_path(), outbox);
            EXPECT_EQ(outcome.recipient, "ann@example.com");
            EXPECT_EQ(outcome.messages, 1);
        } else {
            EXPECT_EQ(outcome.file, c.file);
            EXPECT_EQ(outcome.messages, 0);
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(outcome.file)) << outcome.file;
        EXPECT_EQ(outcome.errorNumber, 0);
    }
}

TEST_F(ReportChannelTest, ACancelledReportIsRecordedAndWritesNothing) {
    ScopedReportChannel channel(To(ReportOutput::PdfFile, folder_.file("refused.pdf")));
    RunReport(true);
    const auto outcomes = channel.Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, ReportStatus::Cancelled);
    EXPECT_EQ(outcomes[0].file, "");
    EXPECT_FALSE(std::filesystem::exists(folder_.file("refused.pdf")));
}

TEST_F(ReportChannelTest, AFailureIsRecordedWithItsErrorAndStillRaised) {
    ScopedReportChannel channel(To(ReportOutput::PdfFile, folder_.file("no-such-folder/a.pdf")));
    std::int32_t raised = 0;
    try {
        RunReport();
    } catch (const tallyleaf::platform::Error& e) {
        raised = e.number();
    }
    EXPECT_EQ(raised, errors::kOutputFailed);
    const auto outcomes = channel.Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, ReportStatus::Failed);
    EXPECT_EQ(outcomes[0].errorNumber, errors::kOutputFailed);
    EXPECT_EQ(outcomes[0].errorSource, kErrorSource);
    EXPECT_THAT(outcomes[0].errorDescription, HasSubstr("no-such-folder"));
}

// A channel without a destination leaves the engine to its own settings,
// and so to their problems; a thread without a channel records nothing.
TEST_F(ReportChannelTest, WithoutADestinationTheEnginesOwnSettingsApply) {
    {
        ScopedReportChannel channel;
        EXPECT_THROW(RunReport(), tallyleaf::platform::Error);
        const auto outcomes = channel.Outcomes();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].status, ReportStatus::Failed);
        EXPECT_THAT(outcomes[0].errorDescription, HasSubstr("PRINTWELL_OUTPUT=\"fax\""));
    }
    ScopedEnvironment pdf(ScopedEnvironment::Values{{"PRINTWELL_OUTPUT", "pdf:" + folder_.file("own.pdf")}});
    RunReport();
    EXPECT_TRUE(std::filesystem::exists(folder_.file("own.pdf")));
}

}  // namespace
}  // namespace printwell
