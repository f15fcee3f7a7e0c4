// Printing through a real CUPS server that the test starts on loopback: a
// printer whose device is a file (so the job's output can be read back), a
// second one that refuses jobs, and the errors for no server and an unknown
// queue; the job's title and options as CUPS records them, and a job
// handed to a host that sends it later.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cups_jobs.h"
#include "cups_server.h"
#include "platform/error.h"
#include "platform/report_channel.h"
#include "printwell/errors.h"
#include "printwell/output_libraries.h"
#include "printwell/report.h"
#include "support.h"

namespace printwell {
namespace {

using tallyleaf::platform::Error;
using testing::CupsServer;
using ::testing::HasSubstr;
using testing::ScopedCupsServer;

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        definition_ = testing::WriteFile(folder_.file("RentSummary.rdn"), testing::kFixtureDefinition);
    }

    void Print(const std::string& output, const char* printerOptions = nullptr,
               const tallyleaf::platform::ReportRecipient& recipient = {},
               std::shared_ptr<tallyleaf::platform::ReportChannel> channel = nullptr) {
        OutputSettings settings = ParseOutputSettings(output.c_str(), nullptr);
        ASSERT_EQ(settings.mode, modes::kPrinter);
        ParsePrinterOptions(printerOptions, settings);
        settings.recipient = recipient;
        auto report = CreateReport(settings, std::move(channel));
        report->LoadDefinition(definition_);
        report->GetSection("Header")->GetField("Title")->SetText("Rent Summary for Ann");
        report->PrintSection("Header");
        report->EndReport();
        EXPECT_TRUE(report->Finished());
    }

    void ExpectPrintError(const std::string& output, const std::string& why) {
        try {
            Print(output);
            ADD_FAILURE() << "no error for " << output;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kPrintFailed);
            EXPECT_THAT(e.description(), HasSubstr(why)) << output;
        }
    }

    testing::TempFolder folder_;
    std::string definition_;
};

TEST_F(PrinterTest, TheJobReachesTheNamedQueueAsThePdf) {
    CupsServer cups(folder_);
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    ScopedCupsServer server(cups.Address());
    Print("printer:office");
    const std::string printed = cups.PrintedFile();
    ASSERT_EQ(printed.rfind("%PDF-", 0), 0u) << cups.Log();
    const std::string copy = testing::WriteFile(folder_.file("printed.pdf"), printed);
    EXPECT_THAT(testing::PdfPages(copy).at(0), HasSubstr("Rent Summary for Ann"));
    EXPECT_THAT(testing::Run("pdfinfo '" + copy + "'"), HasSubstr("RentSummary"));  // the job is titled too
}

TEST_F(PrinterTest, WithoutAQueueTheDefaultDestinationPrints) {
    CupsServer cups(folder_);
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    ScopedCupsServer server(cups.Address());
    Print("printer");
    EXPECT_EQ(cups.PrintedFile().rfind("%PDF-", 0), 0u) << cups.Log();
}

TEST_F(PrinterTest, UnknownOrRefusingQueuesGiveCupsOwnMessage) {
    CupsServer cups(folder_);
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    ScopedCupsServer server(cups.Address());
    ExpectPrintError("printer:nosuch", "\"nosuch\"");
    ExpectPrintError("printer:nosuch", "does not exist");
    ExpectPrintError("printer:closed", "\"closed\" refused the report");
}

TEST_F(PrinterTest, NoCupsServerIsReported) {
    ScopedCupsServer server("127.0.0.1:" + std::to_string(testing::FreePort()));
    ExpectPrintError("printer:office", "cannot be reached");
}

TEST(PrintJobTitleTest, NamesTheReportAndWhomItIsFor) {
    const std::string longName(300, 'x');
    // 250 bytes, then a character of two bytes that would end at byte 256.
    const std::string cutInACharacter = std::string(250 - 14, 'y') + "\u00e9\u00e9\u00e9";
    const struct {
        std::string code, name, title;
    } cases[] = {
        {"", "", "RentSummary"},
        {"SMITH01", "Ann Smith", "RentSummary SMITH01 (Ann Smith)"},
        {"NONAME", "", "RentSummary NONAME"},
        {"O'BRIEN01", "Se\u00e1n O'Brien", "RentSummary O'BRIEN01 (Se\u00e1n O'Brien)"},
        {"T1", "Ann\nSmith\t\x01", "RentSummary T1 (Ann Smith  )"},
        {"T1", "Bad \xff byte", "RentSummary T1 (Bad \ufffd byte)"},
        {"T1", longName, ("RentSummary T1 (" + longName).substr(0, 255)},
        {"T1", cutInACharacter, ("RentSummary T1 (" + cutInACharacter).substr(0, 254)},
    };
    for (const auto& c : cases) {
        const std::string title = PrintJobTitle("RentSummary", {c.code, c.name});
        EXPECT_EQ(title, c.title) << c.code << " " << c.name;
        EXPECT_LE(title.size(), 255u);
    }
}

TEST_F(PrinterTest, TheJobIsTitledAfterItsRecipientWithTheOptionsOfTheSetting) {
    CupsServer cups(folder_);
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    ScopedCupsServer server(cups.Address());
    Print("printer:held", "copies=2 sides=two-sided-short-edge media=A5", {"SMITH01", "Ann Smith"});
    Print("printer:held");
    const auto jobs = testing::CupsJobs(cups.Address(), "held");
    ASSERT_EQ(jobs.size(), 2u) << cups.Log();
    EXPECT_EQ(jobs[0].name, "RentSummary SMITH01 (Ann Smith)");
    EXPECT_EQ(jobs[0].Attribute("copies"), "2");
    EXPECT_EQ(jobs[0].Attribute("sides"), "two-sided-short-edge");
    EXPECT_EQ(jobs[0].Attribute("media"), "A5");
    // Without the setting, the queue's own defaults.
    EXPECT_EQ(jobs[1].name, "RentSummary");
    EXPECT_EQ(jobs[1].Attribute("copies"), "1");
    EXPECT_EQ(jobs[1].Attribute("sides"), "");
    EXPECT_EQ(jobs[1].Attribute("media"), "");
}

TEST_F(PrinterTest, BadOptionsFailThePrintNamingTheSettingAndSendNothing) {
    CupsServer cups(folder_);
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    ScopedCupsServer server(cups.Address());
    tallyleaf::platform::ScopedReportChannel channel;
    try {
        Print("printer:held", "sides=both", {}, tallyleaf::platform::ThreadReportChannel());
        ADD_FAILURE() << "printed with a bad option";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kBadSetting);
        EXPECT_THAT(e.description(),
                    HasSubstr("PRINTWELL_PRINTER_OPTIONS=\"sides=both\": sides=both is not"));
    }
    ASSERT_EQ(channel.Outcomes().size(), 1u);
    EXPECT_EQ(channel.Outcomes()[0].failureCause, tallyleaf::platform::FailureCause::Output)
        << "every report to the printer would fail alike";
    EXPECT_TRUE(testing::CupsJobs(cups.Address(), "held").empty());
}

// A batch sends the jobs itself, in its own order: the engine hands the job
// over; nothing reaches CUPS until it is sent, after the engine is gone.
TEST_F(PrinterTest, AHostThatHoldsPrintJobsIsHandedTheJobToSendLater) {
    CupsServer cups(folder_);
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    ScopedCupsServer server(cups.Address());
    std::vector<tallyleaf::platform::HeldPrintJob> held;
    std::vector<tallyleaf::platform::ReportOutcome> outcomes;
    {
        tallyleaf::platform::ScopedReportChannel channel(
            std::nullopt, [&](tallyleaf::platform::HeldPrintJob job) { held.push_back(std::move(job)); });
        Print("printer:held", "copies=3", {"T1", "Ann"}, tallyleaf::platform::ThreadReportChannel());
        outcomes = channel.Outcomes();
    }
    ASSERT_EQ(held.size(), 1u);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, tallyleaf::platform::ReportStatus::Printed);
    EXPECT_EQ(outcomes[0].printJob, 0) << "no number before it is sent";
    EXPECT_TRUE(testing::CupsJobs(cups.Address(), "held").empty());

    tallyleaf::platform::ReportOutcome sent = outcomes[0];
    held[0](sent);
    const auto jobs = testing::CupsJobs(cups.Address(), "held");
    ASSERT_EQ(jobs.size(), 1u) << cups.Log();
    EXPECT_EQ(sent.printJob, jobs[0].id);
    EXPECT_EQ(sent.printerQueue, "held");
    EXPECT_EQ(jobs[0].name, "RentSummary T1 (Ann)");
    EXPECT_EQ(jobs[0].Attribute("copies"), "3");
    EXPECT_NE(jobs[0].Attribute("job-k-octets"), "0") << "the document came with the job";

    // A job that cannot be sent throws the output's error, naming the output.
    {
        tallyleaf::platform::ScopedReportChannel channel(
            std::nullopt, [&](tallyleaf::platform::HeldPrintJob job) { held.push_back(std::move(job)); });
        Print("printer:closed", nullptr, {}, tallyleaf::platform::ThreadReportChannel());
    }
    ASSERT_EQ(held.size(), 2u);
    try {
        tallyleaf::platform::ReportOutcome outcome;
        held[1](outcome);
        ADD_FAILURE() << "a refused job was sent";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kPrintFailed);
        EXPECT_THAT(e.description(), HasSubstr("\"closed\" refused the report"));
    }
}

// A document far larger than the server takes (50 KB here) is refused while
// it is still going out, on a connection the server then closes; one the
// server reads to the end is refused once finished. The user is told the
// same either way, with the server's reason, and the job is cancelled.
TEST_F(PrinterTest, ADocumentTooLargeIsRefusedWithTheServersReasonWhenEverTheServerAnswers) {
    CupsServer cups(folder_, "MaxRequestSize 50k\n");
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    ScopedCupsServer server(cups.Address());
    for (const std::size_t size : {std::size_t{100} << 10, std::size_t{16} << 20}) {
        const std::string pdf = "%PDF-1.4\n" + std::string(size, 'x') + "\n%%EOF\n";
        try {
            PrinterLibrary().printPdf(pdf, "held", "RentSummary", {});
            ADD_FAILURE() << "a document of " << size << " bytes was taken";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kPrintFailed);
            EXPECT_THAT(
                e.description(),
                HasSubstr("\"held\" refused the report (sending the document): Request Entity Too Large."))
                << size;
        }
    }
    const auto jobs = testing::CupsJobs(cups.Address(), "held");
    ASSERT_EQ(jobs.size(), 2u) << cups.Log();
    for (const auto& job : jobs) EXPECT_EQ(job.Attribute("job-state"), "canceled") << job.id;
}

}  // namespace
}  // namespace printwell
