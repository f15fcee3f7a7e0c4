// The host's side of a request: dates as the command line gives them (the
// last day through its end, refused text named with the option and the
// forms, --from after --to refused), and one outcome from the engine's.
#include "host/report_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "host/usage_error.h"
#include "platform/conversions.h"

namespace tallyleaf::host {
namespace {

using platform::ReportOutcome;
using platform::ReportStatus;
using ::testing::HasSubstr;

double DateOf(const platform::Variant& value) { return platform::ToDate(value).value; }

class ReportRequestTest : public ::testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(ReportRequestTest, ALastDayWithoutATimeReachesItsLastInstant) {
    const double day = platform::FromCivil(2026, 12, 31).value;
    const double evening = platform::FromCivil(2026, 12, 31, 23, 59, 59).value;
    struct Case {
        const char* text;
        RangeEnd end;
        double value;
    };
    const Case cases[] = {
        {"2026-12-31", RangeEnd::From, day},
        {"12/31/2026", RangeEnd::From, day},
        {"2026-12-31T18:00", RangeEnd::To, platform::FromCivil(2026, 12, 31, 18).value},
        {"2026-12-31 00:00", RangeEnd::To, day},  // a time given, even midnight, is kept
        {"2026-12-31", RangeEnd::To, std::nextafter(day + 1, day)},
        {"12/31/2026", RangeEnd::To, std::nextafter(day + 1, day)},
    };
    for (const auto& c : cases) EXPECT_EQ(DateOf(DateOption("--x", c.text, c.end)), c.value) << c.text;
    // The end of the day holds its last second and nothing of the next day.
    const double end = DateOf(DateOption("--to", "2026-12-31", RangeEnd::To));
    EXPECT_GT(end, evening);
    EXPECT_LT(end, day + 1);
    // The last day there is, and a day before 30 December 1899, whose times
    // of day lie below its midnight.
    EXPECT_LT(DateOf(DateOption("--to", "9999-12-31", RangeEnd::To)), 2958466.0);
    EXPECT_GT(DateOf(DateOption("--to", "9999-12-31", RangeEnd::To)), 2958465.99);
    EXPECT_EQ(DateOf(DateOption("--to", "1899-12-29", RangeEnd::To)), -1.0);
}

TEST_F(ReportRequestTest, ATextThatIsNoDateIsNamedWithTheOptionAndTheForms) {
    for (const char* text : {"2026-13-01", "2026-02-30", "yesterday", "", "31.12.2026"}) {
        try {
            DateOption("--from", text);
            ADD_FAILURE() << text << " was taken";
        } catch (const UsageError& e) {
            EXPECT_THAT(e.what(), HasSubstr(std::string("--from \"") + text + "\" is not a date"));
            EXPECT_THAT(e.what(), HasSubstr("2026-12-31 (ISO 8601"));
            EXPECT_THAT(e.what(), HasSubstr("short date form, 12/31/2026"));
        }
    }
}

TEST_F(ReportRequestTest, FromAfterToIsRefused) {
    auto range = [](const char* from, const char* to) {
        RequireOrderedRange(from, DateOption("--from", from), to, DateOption("--to", to, RangeEnd::To));
    };
    EXPECT_NO_THROW(range("2026-01-01", "2026-12-31"));
    EXPECT_NO_THROW(range("2026-12-31", "2026-12-31"));
    EXPECT_NO_THROW(range("2026-12-31T10:00", "2026-12-31"));
    EXPECT_NO_THROW(range("1899-12-29T06:00", "1899-12-29T07:00"));
    EXPECT_THROW(range("1899-12-29T07:00", "1899-12-29T06:00"), UsageError);
    try {
        range("2026-12-31", "2026-01-01");
        ADD_FAILURE();
    } catch (const UsageError& e) {
        EXPECT_THAT(e.what(), HasSubstr("--from 2026-12-31 lies after --to 2026-01-01"));
    }
}

TEST_F(ReportRequestTest, ParamsNeedANameAndAnEqualsSign) {
    EXPECT_EQ(ParseParams({"a=1", "b==2", "c="}),
              (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "=2"}, {"c", ""}}));
    for (const char* bad : {"novalue", "=1"}) EXPECT_THROW(ParseParams({bad}), UsageError) << bad;
}

TEST_F(ReportRequestTest, OneOutcomeOfMany) {
    auto outcome = [](ReportStatus status, std::string file = {}) {
        ReportOutcome o;
        o.status = status;
        o.file = std::move(file);
        return o;
    };
    EXPECT_EQ(CombinedOutcome({}).status, ReportStatus::Cancelled);
    EXPECT_EQ(CombinedOutcome({outcome(ReportStatus::Cancelled)}).status, ReportStatus::Cancelled);
    // A preview, then a print from it: the first report produced.
    EXPECT_EQ(CombinedOutcome({outcome(ReportStatus::Printed, "p.pdf"), outcome(ReportStatus::Printed)}).file,
              "p.pdf");
    // A print from the preview that failed fails the request.
    EXPECT_EQ(CombinedOutcome({outcome(ReportStatus::Printed), outcome(ReportStatus::Failed)}).status,
              ReportStatus::Failed);
    EXPECT_EQ(CombinedOutcome({outcome(ReportStatus::Cancelled), outcome(ReportStatus::Sent)}).status,
              ReportStatus::Sent);
}

}  // namespace
}  // namespace tallyleaf::host
