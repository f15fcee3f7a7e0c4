// ReportError and LogError: the message, the box, the monthly log file.
#include "general/error_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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

// Drives ReportError with real exceptions and checks its two outputs, a message box and an entry
// in the month's log file. The log's place follows General().sAppPath, which the fixture points at
// a temporary folder before each test and clears afterwards. Box and log carry the same message,
// but only the box names the context and only the log has a time stamp.
class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override { General().sAppPath = folder.str(); }
    void TearDown() override { General().sAppPath.clear(); }

    void Report(std::int32_t number, const std::string& source, const std::string& description,
                const std::string& context) {
        // ReportError is handed just the context, so it can learn the number and description only
        // from the exception being handled. That is why the error is really thrown and the call
        // sits inside the catch block.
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
    // Numbers that are whole HRESULTs stay signed decimals; this one is 0x80004005.
    EXPECT_EQ(ComposeErrorMessage(-2147467259, "x"), "General Errors...\r\n\r\n-2147467259 - x\r\n\r\n");
    EXPECT_EQ(ComposeErrorMessage(5, ""), "General Errors...\r\n\r\n5 - \r\n\r\n");
    // Number 0 stands for no error, so the description is dropped along with the heading.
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
    // The stamp fills positions 0 to 16, so the rest starts at 17 with the space. The message ends
    // in two CR LF pairs and the entry adds a third.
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
    // The second report must add to the file and not replace it, with the older entry first.
    EXPECT_LT(log.find("1 - first"), log.find("2 - second"));
}

// The application folder and the messages are Unicode texts: the log lies in
// the folder of that name and holds the message as UTF-8.
TEST_F(ErrorReportTest, LogsIntoAFolderOfAnyNameInUtf8) {
    const std::string name =
        "\xD0\x9A\xD0\xB2\xD0\xB0\xD1\x80\xD1\x82\xD0\xBF\xD0\xBB\xD0\xB0\xD1\x82\xD0\xB0 "
        "\xE4\xB8\xAD\xE6\x96\x87";  // Квартплата 中文
    // Building the path from a u8string has the bytes read as UTF-8; a plain char string would be
    // read in the platform's narrow encoding, which on Windows need not be UTF-8.
    const auto utf8Path = [](const std::string& text) {
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    };
    std::filesystem::create_directory(utf8Path(folder.str() + platform::kPathSeparator + name));
    // Replaces the folder chosen by SetUp, and has to happen before Report, because the log path
    // is derived from it.
    General().sAppPath = folder.str() + platform::kPathSeparator + name;
    Report(3024, "s", "Could not find file '\xC3\x84pfel \xCE\xA3'.", "Start ADO");  // Äpfel Σ
    // Opened in binary so that the bytes are compared as written, without newline translation.
    std::ifstream in(utf8Path(ErrorLogPath()), std::ios::binary);
    ASSERT_TRUE(in) << "no log in the folder";
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("3024 - Could not find file '\xC3\x84pfel \xCE\xA3'."), std::string::npos) << log;
}

TEST_F(ErrorReportTest, UnwritableLogLosesTheEntryButStillShowsTheBox) {
    // No log file can be created under this path; the failure to write must neither escape from
    // ReportError nor suppress the box.
    General().sAppPath = "/proc/no-such-folder";
    Report(5, "s", "d", "Move Next");
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(ErrorReportTest, NoErrorShowsAnEmptyBoxAndLogsTheStampAlone) {
    // A null exception pointer means there is no error, so the composed message is empty, yet both
    // outputs still happen.
    ReportError("Data EOF", nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "");
    std::string log = Log();
    // 17 characters of stamp, one space and CR LF make 20.
    EXPECT_EQ(log.size(), 17u + 1 + 2);
    EXPECT_EQ(log.substr(17), " \r\n");
}

}  // namespace
}  // namespace tallyleaf::general
