// ReportError and LogError: the message, the box, the monthly log file.
#include "general/error_report.h"

#include <gtest/gtest.h>

#include "general/general_state.h"
#include "platform/conversions.h"
#include "platform/error.h"
#include "platform/path_separator.h"
#include "support/recording_message_boxes.h"
#include "support/temp_folder.h"

namespace tallyleaf::general {
namespace {

using tallyleaf::testing::RecordingMessageBoxes;
using tallyleaf::testing::TempFolder;

class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override { General().sAppPath = folder.str(); }
    void TearDown() override { General().sAppPath.clear(); }

    void Report(std::int32_t number, const std::string& source, const std::string& description,
                const std::string& context) {
        try {
            throw platform::Error(number, source, description);
        } catch (...) {
            ReportError(context);
        }
    }
    std::string Log() const { return TempFolder::read(ErrorLogPath()); }

    TempFolder folder;
    RecordingMessageBoxes boxes;
};

TEST_F(ErrorReportTest, ComposesMessageFromNumberAndDescription) {
    EXPECT_EQ(ComposeErrorMessage(3078, "No table"), "General Errors...\r\n\r\n3078 - No table\r\n\r\n");
    EXPECT_EQ(ComposeErrorMessage(-2147467259, "x"), "General Errors...\r\n\r\n-2147467259 - x\r\n\r\n");
    EXPECT_EQ(ComposeErrorMessage(5, ""), "General Errors...\r\n\r\n5 - \r\n\r\n");
    EXPECT_EQ(ComposeErrorMessage(0, "ignored"), "");
}

TEST_F(ErrorReportTest, ShowsBoxTitledWithContextAndLogsWithoutIt) {
    Report(3078, "Tallyleaf Database Engine", "Cannot find table 'x'.", "Data Create Set");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Data Create Set");
    EXPECT_EQ(boxes.boxes[0].text, "General Errors...\r\n\r\n3078 - Cannot find table 'x'.\r\n\r\n");

    std::string log = Log();
    // "DD/MM/YY hh:nn:ss " then the message, then CR LF: five lines in all.
    ASSERT_GT(log.size(), 18u);
    EXPECT_EQ(log[2], '/');
    EXPECT_EQ(log[5], '/');
    EXPECT_EQ(log[8], ' ');
    EXPECT_EQ(log[11], ':');
    EXPECT_EQ(log.substr(17), " General Errors...\r\n\r\n3078 - Cannot find table 'x'.\r\n\r\n\r\n");
    EXPECT_EQ(log.find("Data Create Set"), std::string::npos);
}

TEST_F(ErrorReportTest, ComposesForEverySource) {
    Report(3024, "Microsoft JET Database Engine", "Could not find file.", "Start ADO");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("3024 - Could not find file."), std::string::npos);
}

TEST_F(ErrorReportTest, AppendsEntriesToTheMonthFile) {
    Report(1, "s", "first", "A");
    Report(2, "s", "second", "B");
    EXPECT_EQ(ErrorLogPath(), folder.str() + platform::kPathSeparator + "err" +
                                  platform::Format(platform::Now(), "MMMYY") + ".log");
    std::string log = Log();
    EXPECT_LT(log.find("1 - first"), log.find("2 - second"));
}

TEST_F(ErrorReportTest, UnwritableLogLosesTheEntryButStillShowsTheBox) {
    General().sAppPath = "/proc/no-such-folder";
    Report(5, "s", "d", "Move Next");
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(ErrorReportTest, NoErrorShowsAnEmptyBoxAndLogsTheStampAlone) {
    ReportError("Data EOF", nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "");
    std::string log = Log();
    EXPECT_EQ(log.size(), 17u + 1 + 2);
    EXPECT_EQ(log.substr(17), " \r\n");
}

}  // namespace
}  // namespace tallyleaf::general
