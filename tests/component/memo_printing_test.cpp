// PrintMemoField: one print per piece that fits, the first with the caller's
// other fields, the section cleared after each.
#include "component/memo_printing.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "support/recording_report.h"

namespace tallyleaf::component {
namespace {

using tallyleaf::testing::RecordingReport;

// Drives PrintMemoField against a RecordingReport, which logs calls in calls and keeps the field
// texts of each print in printed. The tests set fitCharacters to decide how much of the memo one
// print takes, then compare what was recorded. An empty memo has to return before the report
// pointer is needed, while a memo with text and a null report has to raise error 91.
TEST(MemoPrintingTest, EmptyMemoDoesNothingEvenWithoutAReport) {
    EXPECT_NO_THROW(PrintMemoField(nullptr, "", "detail", "From"));
    RecordingReport report;
    PrintMemoField(&report, "", "detail", "From");
    EXPECT_TRUE(report.calls.empty());
}

TEST(MemoPrintingTest, MemoWithoutAReportIsError91) {
    try {
        PrintMemoField(nullptr, "text", "detail", "From");
        FAIL() << "expected an error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), 91);
    }
}

TEST(MemoPrintingTest, TextThatFitsPrintsOnceWithTheCallersFields) {
    RecordingReport report;
    report.GetSection(platform::Variant("Notes"))->GetField(platform::Variant("Heading"))->SetText("Note");
    // Drops whatever the setup above recorded, so that the log holds only calls made by
    // PrintMemoField.
    report.calls.clear();
    PrintMemoField(&report, "short", "notes", "Body");
    ASSERT_EQ(report.printed.size(), 1u);
    EXPECT_EQ(report.printed[0].section, "Notes");  // the name the section reports
    EXPECT_EQ(report.printed[0].fields,
              (std::map<std::string, std::string>{{"Body", "short"}, {"Heading", "Note"}}));
    EXPECT_EQ(report.calls.back(), "Clear(Notes)");
}

TEST(MemoPrintingTest, ThreePiecesPrintThreeTimesLaterOnesAlone) {
    RecordingReport report;
    report.fitCharacters = 4;
    report.GetSection(platform::Variant("Notes"))->GetField(platform::Variant("Heading"))->SetText("Note");
    PrintMemoField(&report, "aaaabbbbcc", "Notes", "Body");
    // Ten characters at four a piece give "aaaa", "bbbb" and "cc". The heading set beforehand goes
    // out with the first piece only.
    ASSERT_EQ(report.printed.size(), 3u);
    EXPECT_EQ(report.printed[0].fields,
              (std::map<std::string, std::string>{{"Body", "aaaa"}, {"Heading", "Note"}}));
    EXPECT_EQ(report.printed[1].fields, (std::map<std::string, std::string>{{"Body", "bbbb"}}));
    EXPECT_EQ(report.printed[2].fields, (std::map<std::string, std::string>{{"Body", "cc"}}));
}

TEST(MemoPrintingTest, StopsWhenTheFieldTakesNothing) {
    RecordingReport report;
    report.fitCharacters = 0;
    PrintMemoField(&report, "too wide", "Notes", "Body");
    EXPECT_TRUE(report.printed.empty());
    // Exactly one attempt: a piece of no characters leaves the memo as long as it was, so trying
    // again would never end.
    EXPECT_EQ(report.Count("FitText(too wide)"), 1u);
}

TEST(MemoPrintingTest, UnknownSectionFails) {
    RecordingReport report;
    report.unknownSections.insert("Nope");
    EXPECT_THROW(PrintMemoField(&report, "x", "Nope", "Body"), platform::Error);
}

}  // namespace
}  // namespace tallyleaf::component
