// The e-mail tests' fixture: a one-page report finished by e-mail, its
// outbox folder, and the checks every delivered message must pass (read back
// with Python's e-mail parser, an independent reader).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/report_channel.h"
#include "printwell/report.h"
#include "process.h"
#include "support.h"
#include "support/mail_message.h"

namespace printwell {

using tallyleaf::testing::MessageHeader;
using tallyleaf::testing::MessageText;
using tallyleaf::testing::SaveAttachment;

// Gives each test a temporary folder with a report definition and an empty outbox, plus a channel
// that records how reports end. A test adjusts settings_, calls Send, then looks at the outbox
// files or at LastOutcome. The settings and the channel are shared by all sends of one test, so
// changes to the settings carry over and outcomes add up.
class MailTest : public ::testing::Test {
protected:
    void SetUp() override {
        definition_ = testing::WriteFile(folder_.file("RentSummary.rdn"), testing::kFixtureDefinition);
        outbox_ = folder_.file("outbox");
        std::filesystem::create_directory(outbox_);
    }

    // A one-page report, finished by e-mail in `mode`.
    std::shared_ptr<Report> Send(std::int32_t mode,
                                 const std::string& address = "Ann Example <ann@example.com>") {
        // The mode is stored in the shared settings, from which the report is then created.
        settings_.mode = mode;
        auto report = CreateReport(settings_, channel_);
        report->LoadDefinition(definition_);
        report->GetSection("Header")->GetField("Title")->SetText("Rent Summary for Ann");
        report->PrintSection("Header");
        report->SetEmailAddress(address);
        report->SetEmailSubject("Rent Summary");
        // Address and subject have to be set before the report is ended. A refusal leaves Send as
        // an exception, so the caller gets no report and has to ask LastOutcome.
        report->EndReport();
        return report;
    }

    // What the last report recorded in the channel.
    tallyleaf::platform::ReportOutcome LastOutcome() const {
        const auto outcomes = channel_->Outcomes();
        // With nothing recorded this returns a default outcome, as back() on an empty list is
        // undefined.
        return outcomes.empty() ? tallyleaf::platform::ReportOutcome{} : outcomes.back();
    }

    std::vector<std::string> Outbox() {
        std::vector<std::string> names;
        // Hidden files are listed too, so a leftover temporary file would show up in the count.
        // The order is unspecified.
        for (auto& entry : std::filesystem::directory_iterator(outbox_))
            names.push_back(entry.path().filename());
        return names;
    }

    // The checks every delivered message must pass.
    void ExpectTheReport(const std::string& message) {
        // The expected texts fit Send's default address and the standard body; a test that changes
        // either needs checks of its own.
        const std::string text = testing::ReadFile(message);
        EXPECT_THAT(text, ::testing::HasSubstr("To: ann@example.com"));
        EXPECT_THAT(text, ::testing::HasSubstr("Subject: Rent Summary"));
        EXPECT_THAT(text, ::testing::HasSubstr("From: Tallyleaf Reports <reports@example.com>"));
        EXPECT_THAT(text, ::testing::HasSubstr("Please find the report RentSummary attached"));
        const std::string pdf = folder_.file("attachment.pdf");
        EXPECT_EQ(SaveAttachment(message, pdf), "RentSummary.pdf");
        auto pages = testing::PdfPages(pdf);
        // Stops here unless there is exactly one page, which makes pages[0] below valid.
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_THAT(pages[0], ::testing::HasSubstr("Rent Summary for Ann"));
    }

    testing::TempFolder folder_;
    std::string definition_, outbox_;
    std::shared_ptr<tallyleaf::platform::ReportChannel> channel_ =
        std::make_shared<tallyleaf::platform::ReportChannel>(std::nullopt);
    // The sender is the one setting filled in here; the outbox folder is left for the tests to
    // set.
    OutputSettings settings_ = [] {
        OutputSettings settings;
        settings.mail.from = "Tallyleaf Reports <reports@example.com>";
        return settings;
    }();
};

}  // namespace printwell
