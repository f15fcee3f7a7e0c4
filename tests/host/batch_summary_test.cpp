// The batch summary: counts, tenants grouped under their reason once,
// wrapped lines, the words of e-mail, and the exit status for each outcome.
#include "host/batch_summary.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace tallyleaf::host {
namespace {

enum class Status { NotStarted, Printed, Sent, Refused, Failed };

TenantResult Result(Status status, std::vector<ShownBox> boxes = {}, std::int32_t number = 0,
                    std::string description = {}) {
    TenantResult r;
    r.started = status != Status::NotStarted;
    switch (status) {
        case Status::NotStarted:
        case Status::Refused:
            r.outcome.status = platform::ReportStatus::Cancelled;
            break;
        case Status::Printed:
            r.outcome.status = platform::ReportStatus::Printed;
            break;
        case Status::Sent:
            r.outcome.status = platform::ReportStatus::Sent;
            break;
        case Status::Failed:
            r.outcome.status = platform::ReportStatus::Failed;
            break;
    }
    r.boxes = std::move(boxes);
    r.outcome.errorNumber = number;
    r.outcome.errorDescription = std::move(description);
    return r;
}

std::string Summary(const std::vector<std::string>& codes, const std::vector<TenantResult>& results,
                    int& status, bool email = false, int stopSignal = 0, unsigned jobs = 3) {
    std::ostringstream out;
    status = WriteBatchSummary(out, {codes, results, "out", 2.0, jobs, email, stopSignal});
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
    EXPECT_EQ(status, 3);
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

// 1 if a report failed, else 128 + the signal if some were not started,
// else 3 if one was refused, else 0.
TEST(BatchSummaryTest, ExitStatusTellsTheOutcomes) {
    const std::vector<std::string> codes{"A", "B"};
    const struct {
        std::vector<TenantResult> results;
        int stopSignal;
        int status;
    } cases[] = {
        {{Result(Status::Printed), Result(Status::Printed)}, 0, 0},
        {{Result(Status::Sent), Result(Status::Printed)}, 0, 0},
        {{Result(Status::Printed), Result(Status::Refused)}, 0, 3},
        {{Result(Status::Refused), Result(Status::Failed, {}, 51, "Internal error")}, 0, 1},
        {{Result(Status::Printed), Result(Status::NotStarted)}, SIGINT, 130},
        {{Result(Status::Refused), Result(Status::NotStarted)}, SIGTERM, 143},
        {{Result(Status::Failed, {}, 51, "Internal error"), Result(Status::NotStarted)}, SIGTERM, 1},
    };
    for (const auto& c : cases) {
        int status = -1;
        const std::string text = Summary(codes, c.results, status, false, c.stopSignal);
        EXPECT_EQ(status, c.status) << text;
    }
}

TEST(BatchSummaryTest, CountsAreWordedForOneAndForMany) {
    int status = -1;
    EXPECT_EQ(Summary({"A"}, {Result(Status::Printed)}, status, false, 0, 1),
              "Printed 1 of 1 statement to out in 2.0s (0.5/s, 1 job).\n");
    EXPECT_NE(
        Summary({"A", "B"}, {Result(Status::Printed), Result(Status::NotStarted)}, status, false, SIGINT)
            .find("Interrupted: 1 tenant was not started.\n"),
        std::string::npos);
    EXPECT_NE(Summary({"A", "B", "C"},
                      {Result(Status::Printed), Result(Status::NotStarted), Result(Status::NotStarted)},
                      status, false, SIGINT)
                  .find("Interrupted: 2 tenants were not started.\n"),
              std::string::npos);
}

// What goes out by e-mail is sent, not printed.
TEST(BatchSummaryTest, EmailIsSent) {
    int status = -1;
    const std::string text = Summary(
        {"A", "B"}, {Result(Status::Sent, {{"Tallyleaf", "note"}}), Result(Status::Sent)}, status, true);
    EXPECT_EQ(text,
              "Sent 2 of 2 statements to out in 2.0s (1.0/s, 3 jobs).\n"
              "Sent with messages 1:\n"
              "  Tallyleaf: note\n"
              "    A\n");
    EXPECT_EQ(status, 0);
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
