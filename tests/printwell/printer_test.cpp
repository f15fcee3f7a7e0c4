// Printing through a real CUPS server that the test starts on loopback: a
// printer whose device is a file (so the job's output can be read back), a
// second one that refuses jobs, and the errors for no server and an unknown
// queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cups_server.h"
#include "platform/error.h"
#include "printwell/errors.h"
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

    void Print(const std::string& output) {
        OutputSettings settings = ParseOutputSettings(output.c_str(), nullptr);
        ASSERT_EQ(settings.mode, modes::kPrinter);
        auto report = CreateReport(settings);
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

}  // namespace
}  // namespace printwell
