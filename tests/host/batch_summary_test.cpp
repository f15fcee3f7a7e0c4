// The batch summary: counts, tenants grouped under their reason once,
// wrapped lines, the words of e-mail, and the exit status for each outcome.
#include "host/batch_summary.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace tallyleaf::host {
namespace {

// Checks the text and the exit status that WriteBatchSummary produces from invented tenant
// outcomes, without running a batch. Each Status value names one kind of outcome, and Result turns
// it into the TenantResult the summary reads. Codes and results are parallel lists: the entry at
// an index in one belongs to the same index in the other. Some tests go through Summary, which
// fixes the destination and the time taken. The others build a BatchRun themselves because they
// need a trial address, an output stop or an unwritten file.
enum class Status { NotStarted, Printed, Sent, Refused, Failed, NoAddress, OutputFailed };

// Builds one tenant's result. The number and description are stored whatever the status, so a
// caller can give them to results that are not failures, and the summary has to pick by status and
// cause.
TenantResult Result(Status status, std::vector<ShownBox> boxes = {}, std::int32_t number = 0,
                    std::string description = {}) {
    TenantResult r;
    // A tenant not started and one refused both carry Cancelled below; this flag is the only thing
    // that tells them apart.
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
        case Status::NoAddress:
            r.outcome.status = platform::ReportStatus::Failed;
            // The cause separates this from an ordinary failure: with NoRecipient the tenant is
            // listed apart and does not make the run exit 1.
            r.outcome.failureCause = platform::FailureCause::NoRecipient;
            break;
        case Status::OutputFailed:
            r.outcome.status = platform::ReportStatus::Failed;
            r.outcome.failureCause = platform::FailureCause::Output;
            break;
    }
    r.boxes = std::move(boxes);
    r.outcome.errorNumber = number;
    r.outcome.errorDescription = std::move(description);
    return r;
}

// Writes the summary for a run of 2.0 seconds to "out" and returns its text, handing the exit
// status back through `status`. The fixed time makes the rates predictable, and the output-stopped
// flag and trial address stay off.
std::string Summary(const std::vector<std::string>& codes, const std::vector<TenantResult>& results,
                    int& status, bool email = false, int stopSignal = 0, unsigned jobs = 3) {
    std::ostringstream out;
    status = WriteBatchSummary(out, {codes, results, "out", 2.0, jobs, email, stopSignal, false, ""});
    return out.str();
}

TEST(BatchSummaryTest, GroupsTenantsUnderTheirReasonInListedOrder) {
    // The empty code stands for a tenant without one, which the list must show as "(no code)"
    // rather than as a gap.
    const std::vector<std::string> codes{"A1", "B2", "", "C3", "D4"};
    const std::vector<TenantResult> results{
        Result(Status::Printed),
        Result(Status::Refused, {{"Tallyleaf", "Cant find tenant record."}}),
        Result(Status::Refused, {{"Tallyleaf", "Cant find tenant record."}}),
        Result(Status::Failed, {}, 94, "Invalid use of Null\r\nin the header"),
        Result(Status::Printed, {{"Data EOF", "General Errors...\r\n\r\n3021 - No current record"}}),
    };
    int status = -1;
    // The rate counts the tenants handled, not the statements printed: 5 in 2.0 s gives 2.5/s
    // although only 2 printed. The error is also shown in hexadecimal as 0x800A0000 plus its
    // number, so 94 becomes 0x800A005E. D4 appears twice in effect: among the 2 printed, and again
    // under its message.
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
    // One failure outweighs the two refusals, which alone would give 3.
    EXPECT_EQ(status, 1);
}

TEST(BatchSummaryTest, LongListsWrapAtOneHundredColumns) {
    std::vector<std::string> codes;
    std::vector<TenantResult> results;
    for (int i = 0; i < 12; ++i) {
        codes.push_back("TENANT" + std::to_string(1000 + i));
        // No box is given, so there is no message to use as the reason and the summary must supply
        // its own wording, checked at the end.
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
    // Eight ten-character codes with their separators and the indent of four take 98 columns, and
    // a ninth would make 110, so twelve codes need two lines.
    EXPECT_EQ(listLines, 2);
    EXPECT_NE(text.find("  the report produced no output\n"), std::string::npos);
}

// 1 if a report failed, else 128 + the signal if some were not started,
// else 3 if one was refused, else 0.
TEST(BatchSummaryTest, ExitStatusTellsTheOutcomes) {
    const std::vector<std::string> codes{"A", "B"};
    // On Linux SIGINT is 2 and SIGTERM is 15, hence 130 and 143. The last two signal rows fix the
    // precedence: a stop outranks a refusal (143, not 3), but a failure outranks the stop (1, not
    // 143).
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
    // One job is passed in place of the default three so that "job" is singular too; one tenant in
    // 2.0 s gives 0.5/s.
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
    // The email flag chooses "Sent" in both the first line and the messages heading. A message on
    // a statement that went out leaves the exit status at 0.
    const std::string text = Summary(
        {"A", "B"}, {Result(Status::Sent, {{"Tallyleaf", "note"}}), Result(Status::Sent)}, status, true);
    EXPECT_EQ(text,
              "Sent 2 of 2 statements to out in 2.0s (1.0/s, 3 jobs).\n"
              "Sent with messages 1:\n"
              "  Tallyleaf: note\n"
              "    A\n");
    EXPECT_EQ(status, 0);
}

// Tenants without an address are listed apart (no reason under them: the
// heading says it), are no failures, and a trial run says where all went.
TEST(BatchSummaryTest, TenantsWithoutAnAddressAreListedApartAndAreNoFailures) {
    // Summary has no parameter for the trial address, so the run is built here.
    std::ostringstream out;
    const std::vector<std::string> codes{"A", "B", "C", "D"};
    // The descriptions given to B and D must not show up: the exact text expected below has only
    // their codes.
    const std::vector<TenantResult> results{
        Result(Status::Sent), Result(Status::NoAddress, {}, 20011, "The report RentSummary for B has no ..."),
        Result(Status::Sent),
        Result(Status::NoAddress, {}, 20011, "The report RentSummary for D has no ...")};
    const int status =
        WriteBatchSummary(out, {codes, results, "email-smtp", 2.0, 1, true, 0, false, "me@example.org"});
    EXPECT_EQ(out.str(),
              "Sent 2 of 4 statements to email-smtp in 2.0s (2.0/s, 1 job).\n"
              "Trial run: every message went to me@example.org, not to the tenants' own addresses.\n"
              "No e-mail address (nothing sent, not a failure) 2:\n"
              "    B, D\n");
    EXPECT_EQ(status, 0);
}

// A run its output stopped sums up the tenants it did not try on one line
// when they follow one another (they do: tenants are taken in order), and
// lists them otherwise; it exits 1.
TEST(BatchSummaryTest, ARunTheOutputStoppedSumsUpTheRestOnOneLine) {
    const std::string why =
        "the run stopped after the output failed 3 times in a row (see Failed above); these were not tried";
    // Every row has exactly three OutputFailed entries, so the same "Failed 3:" check fits them
    // all. Codes run from A by position: in the first row E, F and G follow one another and become
    // "E to G", while in the last B and E are apart and are listed.
    const struct {
        std::vector<Status> statuses;
        std::string notSent;
    } cases[] = {
        {{Status::NoAddress, Status::OutputFailed, Status::OutputFailed, Status::OutputFailed,
          Status::NotStarted, Status::NotStarted, Status::NotStarted},
         "Not sent 3 (E to G, in the order listed): " + why + ".\n"},
        {{Status::OutputFailed, Status::OutputFailed, Status::OutputFailed, Status::NotStarted},
         "Not sent 1 (D): " + why + ".\n"},
        {{Status::OutputFailed, Status::NotStarted, Status::OutputFailed, Status::OutputFailed,
          Status::NotStarted},
         "Not sent 2: " + why + ":\n    B, E\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> codes;
        std::vector<TenantResult> results;
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            codes.push_back(std::string(1, static_cast<char>('A' + i)));
            // All entries get the same error, even the one without an address, which must still
            // stay out of the three failures.
            results.push_back(Result(c.statuses[i], {}, 20014, "The SMTP server cannot be reached"));
        }
        std::ostringstream out;
        const int status = WriteBatchSummary(out, {codes, results, "email-smtp", 2.0, 2, true, 0, true, ""});
        // No signal is given here, so the 1 comes from the failed outputs, and the remaining
        // tenants must not be reported as interrupted.
        EXPECT_EQ(status, 1) << out.str();
        EXPECT_NE(
            out.str().find("Failed 3:\n  error 20014 (0x800A4E2E): The SMTP server cannot be reached\n"),
            std::string::npos)
            << out.str();
        EXPECT_TRUE(out.str().ends_with(c.notSent)) << out.str();
        EXPECT_EQ(out.str().find("Interrupted"), std::string::npos) << out.str();
    }
}

// A run into one file whose file was not written counts nothing as
// printed and says why; the file's own failure exits 1, a stop its signal's
// status, a run that printed nothing the status of its reports.
TEST(BatchSummaryTest, AFileNotWrittenCountsNoStatementAsPrinted) {
    // Each row runs with SIGTERM as the stop signal. It decides the status only in the first (128
    // + 15 = 143): in the second the file's failure wins with 1, and in the third no tenant was
    // left unstarted, so the refusals give 3.
    const struct {
        std::vector<Status> statuses;
        std::string why;
        bool failed;
        int status;
        std::string last;  // the summary's last line
    } cases[] = {
        {{Status::Printed, Status::Printed, Status::NotStarted},
         "the run stopped before every tenant's statement was in it",
         false,
         143,
         "Interrupted: 1 tenant was not started.\n"},
        {{Status::Printed, Status::Printed, Status::NotStarted, Status::NotStarted},
         "error 20009 (0x800A4E29): Cannot write the PDF file all.pdf: File too large.",
         true,
         1,
         "Not started: 2 tenants, since the file could not be written.\n"},
        {{Status::Refused, Status::Refused}, "no statement was printed", false, 3, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> codes;
        std::vector<TenantResult> results;
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            codes.push_back(std::string(1, static_cast<char>('A' + i)));
            results.push_back(Result(c.statuses[i]));
        }
        BatchRun run{codes, results, "all.pdf", 2.0, 2, false, SIGTERM, false, ""};
        // A non-empty reason is what marks the file as not written; the flag beside it says
        // whether that was a failure of the file itself or a consequence of how the run went.
        run.notWritten = c.why;
        run.notWrittenFailed = c.failed;
        std::ostringstream out;
        EXPECT_EQ(WriteBatchSummary(out, run), c.status) << out.str();
        // The count must be 0 even in the rows where two results say Printed, since those
        // statements are in no file.
        EXPECT_TRUE(out.str().starts_with("Printed 0 of " + std::to_string(codes.size()) +
                                          " statements to all.pdf in 2.0s ("))
            << out.str();
        // A reason that is a sentence of its own keeps its one full stop.
        const std::string stop = c.why.ends_with('.') ? "" : ".";
        // The leading line break makes sure the notice starts a line of its own.
        EXPECT_NE(out.str().find("\nNot written: all.pdf (a file of that name is left as it was): " + c.why +
                                 stop + "\n"),
                  std::string::npos)
            << out.str();
        // The third row expects no particular last line; its empty text matches any ending.
        EXPECT_TRUE(out.str().ends_with(c.last)) << out.str();
    }
}

// A run of line breaks becomes a single blank, none is added after a blank already there, and none
// is put at the start. One at the end does leave a trailing blank, as in "a b ".
TEST(BatchSummaryTest, OneLineJoinsLineBreaksWithOneBlank) {
    EXPECT_EQ(OneLine("a\r\nb"), "a b");
    EXPECT_EQ(OneLine("a\r\n\r\nb\n"), "a b ");
    EXPECT_EQ(OneLine("a \nb"), "a b");
    EXPECT_EQ(OneLine("\nb"), "b");
    EXPECT_EQ(BoxText({"Title", "x\r\ny"}), "Title: x y");
}

}  // namespace
}  // namespace tallyleaf::host
