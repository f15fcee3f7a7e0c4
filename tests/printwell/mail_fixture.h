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

#include "printwell/report.h"
#include "process.h"
#include "support.h"

namespace printwell {

// Extracts the message's PDF attachment (with Python's e-mail parser, an
// independent reader) into `pdf`; gives the attachment's file name.
inline std::string SaveAttachment(const std::string& message, const std::string& pdf) {
    return testing::Run(
        "/usr/bin/python3 -c '"
        "import email, sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"))\n"
        "for p in m.walk():\n"
        "    if p.get_content_type() == \"application/pdf\":\n"
        "        open(sys.argv[2], \"wb\").write(p.get_payload(decode=True))\n"
        "        print(p.get_filename(), end=\"\")\n"
        "' '" +
        message + "' '" + pdf + "'");
}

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
        settings_.mode = mode;
        auto report = CreateReport(settings_);
        report->LoadDefinition(definition_);
        report->GetSection("Header")->GetField("Title")->SetText("Rent Summary for Ann");
        report->PrintSection("Header");
        report->SetEmailAddress(address);
        report->SetEmailSubject("Rent Summary");
        report->EndReport();
        return report;
    }

    std::vector<std::string> Outbox() {
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(outbox_))
            names.push_back(entry.path().filename());
        return names;
    }

    // The checks every delivered message must pass.
    void ExpectTheReport(const std::string& message) {
        const std::string text = testing::ReadFile(message);
        EXPECT_THAT(text, ::testing::HasSubstr("To: ann@example.com"));
        EXPECT_THAT(text, ::testing::HasSubstr("Subject: Rent Summary"));
        EXPECT_THAT(text, ::testing::HasSubstr("From: Tallyleaf Reports <reports@example.com>"));
        EXPECT_THAT(text, ::testing::HasSubstr("Please find the report RentSummary attached"));
        const std::string pdf = folder_.file("attachment.pdf");
        EXPECT_EQ(SaveAttachment(message, pdf), "RentSummary.pdf");
        auto pages = testing::PdfPages(pdf);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_THAT(pages[0], ::testing::HasSubstr("Rent Summary for Ann"));
    }

    testing::TempFolder folder_;
    std::string definition_, outbox_;
    OutputSettings settings_ = [] {
        OutputSettings settings;
        settings.mail.from = "Tallyleaf Reports <reports@example.com>";
        return settings;
    }();
};

}  // namespace printwell
