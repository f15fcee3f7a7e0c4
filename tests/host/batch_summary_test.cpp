// The batch summary: counts, tenants grouped under their reason once,
// wrapped lines, and the exit status for each outcome.
#include "host/batch_summary.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tallyleaf::host {
namespace {

using Status = TenantResult::Status;

TenantResult Result(Status status, std::vector<ShownBox> boxes = {}, std::int32_t number = 0,
                    std::string description = {}) {
    TenantResult r;
    r.status = status;
    r.boxes = std::move(boxes);
    r.errorNumber = number;
    r.errorDescription = std::move(description);
    return r;
}

std::string Summary(const std::vector<std::string>& codes, const std::vector<TenantResult>& results,
                    int& status) {
    std::ostringstream out;
    status = WriteBatchSummary(out, {codes, results, "out", 2.0, 3});
    return out.str();
}

TEST(BatchSummaryTest, GroupsTenantsUnderTheirReasonInListedOrder) {
    const std::vector<std::string> codes{"A1", "B2", "", "C3", "D4"};
    const std::vector<TenantResult> results{
        Result(Status::Printed),
        Result(Status::Refused, {{"Tallyleaf", "Cant find tenant record."}}),
        Result(Status::Refused, {{"Tallyleaf", "Cant find tenant record."}}),
        Result(Status::Failed, {}, 94, "Invalid use of Null\r\nin the header"),
        Result(Status::Printed, {{"Data EOF", "General Errors...\r\n\r\n3021 - No current record"}}),
    };
    int status = -1;
    EXPECT_EQ(Summary(codes, results, status),
              "Printed 2 of 5 statements to out in 2.0s (2.5/s, 3 jobs).\n"
              "Refused 2:\n"
              "  Tallyleaf: Cant find tenant record.\n"
              "    B2, (no code)\n"
              "Failed 1:\n"
              "  error 94 (0x800A005E): Invalid use of Null in the header\n"
              "    C3\n"
              "Printed with messages 1:\n"
              "  Data EOF: General Errors... 3021 - No current record\n"
              "    D4\n");
    EXPECT_EQ(status, 1);
}

TEST(BatchSummaryTest, LongListsWrapAtOneHundredColumns) {
    std::vector<std::string> codes;
    std::vector<TenantResult> results;
    for (int i = 0; i < 12; ++i) {
        codes.push_back("TENANT" + std::to_string(1000 + i));
        results.push_back(Result(Status::Refused));
    }
    int status = -1;
    const std::string text = Summary(codes, results, status);
    EXPECT_EQ(status, 0);
    std::istringstream lines(text);
    std::string line;
    int listLines = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 100u) << line;
        if (line.starts_with("    TENANT")) ++listLines;
    }
    EXPECT_EQ(listLines, 2);
    EXPECT_NE(text.find("  the report produced no output\n"), std::string::npos);
}

TEST(BatchSummaryTest, ExitStatusTellsTheOutcomes) {
    const std::vector<std::string> codes{"A", "B"};
    const struct {
        std::vector<TenantResult> results;
        int status;
    } cases[] = {
        {{Result(Status::Printed), Result(Status::Refused)}, 0},
        {{Result(Status::Printed), Result(Status::NotStarted)}, 130},
        {{Result(Status::Failed, {}, 51, "Internal error"), Result(Status::NotStarted)}, 1},
    };
    for (const auto& c : cases) {
        int status = -1;
        const std::string text = Summary(codes, c.results, status);
        EXPECT_EQ(status, c.status) << text;
    }
    int status = -1;
    EXPECT_NE(Summary(codes, {Result(Status::Printed), Result(Status::NotStarted)}, status)
                  .find("Interrupted: 1 tenants were not started.\n"),
              std::string::npos);
}

TEST(BatchSummaryTest, OneLineJoinsLineBreaksWithOneBlank) {
    EXPECT_EQ(OneLine("a\r\nb"), "a b");
    EXPECT_EQ(OneLine("a\r\n\r\nb\n"), "a b ");
    EXPECT_EQ(OneLine("a \nb"), "a b");
    EXPECT_EQ(OneLine("\nb"), "b");
    EXPECT_EQ(BoxText({"Title", "x\r\ny"}), "Title: x y");
}

}  // namespace
}  // namespace tallyleaf::host
