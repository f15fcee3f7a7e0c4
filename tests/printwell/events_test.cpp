// The PrintToPrinterButton event: raised on the connected sink while it
// lives, and the sink may run a whole report again on the same engine from
// inside the event, as the component's print handler does.
#include <gtest/gtest.h>

#include "printwell/report.h"
#include "support.h"

namespace printwell {
namespace {

using tallyleaf::engines::ReportEvents;

struct CountingSink : ReportEvents {
    std::function<void()> onPrint;
    int raised = 0;
    void PrintToPrinterButton() override {
        ++raised;
        if (onPrint) onPrint();
    }
};

TEST(EventsTest, RaisesOnTheConnectedSinkWhileItLives) {
    auto report = CreateReport(OutputSettings{});
    report->RaisePrintToPrinterButton();  // nobody connected: nothing happens
    auto sink = std::make_shared<CountingSink>();
    report->Advise(sink);
    report->RaisePrintToPrinterButton();
    EXPECT_EQ(sink->raised, 1);
    report->Unadvise();
    report->RaisePrintToPrinterButton();
    EXPECT_EQ(sink->raised, 1);

    report->Advise(sink);
    auto replacement = std::make_shared<CountingSink>();
    report->Advise(replacement);  // replaces the first
    report->RaisePrintToPrinterButton();
    EXPECT_EQ(sink->raised, 1);
    EXPECT_EQ(replacement->raised, 1);
    replacement.reset();  // a released sink is not called
    report->RaisePrintToPrinterButton();
}

TEST(EventsTest, ASinkCanRunTheReportAgainFromInsideTheEvent) {
    testing::TempFolder folder;
    const std::string definition =
        testing::WriteFile(folder.file("fixture.rdn"), testing::kFixtureDefinition);
    OutputSettings settings;
    settings.mode = modes::kTraceFile;
    settings.tracePath = folder.file("run.jsonl");
    settings.pdfPath = folder.file("printed.pdf");
    auto report = CreateReport(settings);

    auto run = [&](const std::string& item) {
        report->LoadDefinition(definition);
        report->GetSection("Detail")->GetField("Item")->SetText(item);
        report->PrintSection("Detail");
        report->EndReport();
    };
    auto sink = std::make_shared<CountingSink>();
    sink->onPrint = [&] {
        report->SetOutputMode(modes::kPdfFile);
        run("second run");
    };
    report->Advise(sink);

    run("first run");
    EXPECT_TRUE(report->Finished());
    report->RaisePrintToPrinterButton();
    EXPECT_TRUE(report->Finished());
    ASSERT_EQ(testing::PdfPages(settings.pdfPath).size(), 1u);
    EXPECT_NE(testing::PdfPages(settings.pdfPath)[0].find("second run"), std::string::npos);
    EXPECT_EQ(testing::ReadLines(settings.tracePath).size(), 6u);  // load, print, end, twice
}

}  // namespace
}  // namespace printwell
