// The batch summary: counts, then the refused and failed tenants grouped by
// their reason, wrapped at 100 columns.
#include "host/batch_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <utility>

#include "host/error_text.h"
#include "host/exit_status.h"
#include "host/output_failure_stop.h"

namespace tallyleaf::host {
namespace {

using platform::ReportStatus;

// Sums up a finished batch from two parallel lists, the tenant codes and their results, and
// derives the exit status from the same tallies. Small predicates over one result sort it into an
// outcome; WriteBatchSummary counts with them and hands them to ListUnder and ListByReason, which
// pick out the tenants of each group. Those two and ListNotSent gather the names, and WriteNames
// lays them out in wrapped lines. A group without tenants prints nothing, not even its heading.
bool NoAddress(const TenantResult& r) {
    return r.started && r.outcome.status == ReportStatus::Failed &&
           r.outcome.failureCause == platform::FailureCause::NoRecipient;
}
// Leaves out a missing recipient, which carries the same Failed status, so that such a tenant is
// neither listed under Failed nor turns the exit status into an error.
bool Failed(const TenantResult& r) {
    return r.started && r.outcome.status == ReportStatus::Failed && !NoAddress(r);
}
// An outcome means something only once the report was started, so the predicates test that first;
// a tenant that never ran holds just a default outcome.
bool Refused(const TenantResult& r) { return r.started && r.outcome.status == ReportStatus::Cancelled; }
bool Produced(const TenantResult& r) { return r.started && r.outcome.Produced(); }

// "1 tenant", "2 tenants".
std::string Count(std::size_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Why a report was refused or failed: its error, then its boxes.
std::string Reason(const TenantResult& r) {
    std::string reason;
    // A refused report skips this and is described by its boxes alone. A failed one with error
    // text E and boxes A and B reads "E; A; B".
    if (Failed(r)) reason = ErrorText(r.outcome.errorNumber, OneLine(r.outcome.errorDescription));
    for (const auto& box : r.boxes) reason += (reason.empty() ? "" : "; ") + BoxText(box);
    // ListByReason prints the reason as a line above the names, so an empty one would leave them
    // under a blank heading.
    return reason.empty() ? std::string("the report produced no output") : reason;
}

std::string Named(const std::string& code) { return code.empty() ? std::string("(no code)") : code; }

// Tenant names after `indent` blanks, ", " between them, wrapped at 100
// columns.
void WriteNames(std::ostream& out, const std::vector<std::string>& tenants, std::size_t indent) {
    const std::string margin(indent, ' ');
    out << margin;
    std::size_t column = indent;
    for (std::size_t t = 0; t < tenants.size(); ++t) {
        // The comma belongs to the name before it, so a wrapped line may end with a comma but
        // never starts with one.
        const std::string item = tenants[t] + (t + 1 < tenants.size() ? "," : "");
        // The added 1 is the blank before the name: at column 60 an item of 39 characters gives
        // 100 and stays, one of 40 moves to the next line. The first condition keeps an overlong
        // name from leaving an empty line before it; such a name is written whole, past the limit.
        if (column > indent && column + item.size() + 1 > 100) {
            out << "\n" << margin;
            column = indent;
        }
        out << (column > indent ? " " : "") << item;
        column += item.size() + 1;
    }
    out << "\n";
}

// The tenants whose result `belongs`, under a heading with their count and
// no reason (the heading is the reason).
void ListUnder(std::ostream& out, const std::string& heading, const BatchRun& run,
               const std::function<bool(const TenantResult&)>& belongs) {
    std::vector<std::string> tenants;
    // The index ties a result to its code, so both lists must have the same length and order.
    for (std::size_t i = 0; i < run.results.size(); ++i)
        if (belongs(run.results[i])) tenants.push_back(Named(run.codes[i]));
    if (tenants.empty()) return;
    out << fmt::format("{} {}:\n", heading, tenants.size());
    WriteNames(out, tenants, 4);
}

// The tenants a run stopped by its output did not start, on one line when
// they follow one another in the listed order (they do: tenants are taken
// in that order), else listed.
void ListNotSent(std::ostream& out, const BatchRun& run) {
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < run.results.size(); ++i)
        if (!run.results[i].started) left.push_back(i);
    if (left.empty()) return;
    const std::string why = fmt::format(
        "the run stopped after the output failed {} times in a row (see Failed above); these were not tried",
        OutputFailureStop::kFailuresInARow);
    const char* heading = run.email ? "Not sent" : "Not printed";
    // The indexes were gathered in ascending order, so they are consecutive exactly when the span
    // equals their number: 7, 8, 9 gives 9 - 7 + 1 = 3, while 7, 9 gives 3 for two entries. The
    // early return above makes front() and back() valid here.
    const bool together = left.back() - left.front() + 1 == left.size();
    if (together && left.size() > 1) {
        out << fmt::format("{} {} ({} to {}, in the order listed): {}.\n", heading, left.size(),
                           Named(run.codes[left.front()]), Named(run.codes[left.back()]), why);
    } else if (together) {
        out << fmt::format("{} 1 ({}): {}.\n", heading, Named(run.codes[left.front()]), why);
    } else {
        out << fmt::format("{} {}: {}:\n", heading, left.size(), why);
        std::vector<std::string> tenants;
        for (std::size_t i : left) tenants.push_back(Named(run.codes[i]));
        WriteNames(out, tenants, 4);
    }
}

// The tenants whose result `belongs`, under a heading with their count; those
// with the same reason are listed under it once, in the order they were
// listed, their names wrapped at 100 columns.
void ListByReason(std::ostream& out, const char* heading, const BatchRun& run,
                  const std::function<bool(const TenantResult&)>& belongs) {
    // A vector searched in order keeps the reasons as they first came up; a map would sort them by
    // text.
    std::vector<std::pair<std::string, std::vector<std::string>>> reasons;
    std::size_t count = 0;
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        if (!belongs(run.results[i])) continue;
        ++count;
        const std::string reason = Reason(run.results[i]);
        auto it =
            std::find_if(reasons.begin(), reasons.end(), [&](const auto& r) { return r.first == reason; });
        // Inserting may move the vector's storage, so the iterator it returns must replace the old
        // one before it is used below.
        if (it == reasons.end()) it = reasons.insert(reasons.end(), {reason, {}});
        it->second.push_back(Named(run.codes[i]));
    }
    if (count == 0) return;
    out << fmt::format("{} {}:\n", heading, count);
    for (const auto& [reason, tenants] : reasons) {
        out << "  " << reason << "\n";
        WriteNames(out, tenants, 4);
    }
}

}  // namespace

// Drops the \r of a \r\n pair and turns \n into a blank, unless the line is still empty or already
// ends in one: "a\r\n\r\nb" becomes "a b". A \r without a following \n is kept.
std::string OneLine(const std::string& text) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += text[i];
        }
    }
    return line;
}

std::string BoxText(const ShownBox& box) { return box.title + ": " + OneLine(box.text); }

int WriteBatchSummary(std::ostream& out, const BatchRun& run) {
    std::size_t produced = 0, refused = 0, failed = 0, noAddress = 0, notStarted = 0;
    for (const auto& r : run.results) {
        if (!r.started)
            ++notStarted;
        else if (Produced(r))
            ++produced;
        else if (NoAddress(r))
            ++noAddress;
        else if (Failed(r))
            ++failed;
        else
            ++refused;
    }
    const char* done = run.email ? "Sent" : "Printed";
    const std::size_t ended = produced + refused + failed + noAddress;
    // Statements produced for a file that was not written reached nobody, so the first line then
    // reports 0 of them.
    const std::size_t shown = run.notWritten.empty() ? produced : 0;
    // The rate counts every report that ended, whatever its outcome, but none that never started:
    // 30 ended in 12 seconds show 2.5/s. A run of zero seconds shows 0.0 instead of dividing by
    // zero.
    out << fmt::format("{} {} of {} to {} in {:.1f}s ({:.1f}/s, {}).\n", done, shown,
                       Count(run.codes.size(), "statement", "statements"), run.where, run.seconds,
                       run.seconds > 0 ? static_cast<double>(ended) / run.seconds : 0.0,
                       Count(run.jobs, "job", "jobs"));
    if (!run.notWritten.empty())
        out << fmt::format("Not written: {} (a file of that name is left as it was): {}{}\n", run.where,
                           run.notWritten, run.notWritten.ends_with('.') ? "" : ".");
    if (!run.trialEmailAddress.empty())
        out << fmt::format("Trial run: every message went to {}, not to the tenants' own addresses.\n",
                           run.trialEmailAddress);
    ListUnder(out, "No e-mail address (nothing sent, not a failure)", run, NoAddress);
    ListByReason(out, "Refused", run, Refused);
    ListByReason(out, "Failed", run, Failed);
    ListByReason(out, run.email ? "Sent with messages" : "Printed with messages", run,
                 [](const TenantResult& r) { return Produced(r) && !r.boxes.empty(); });
    // One explanation is given for the tenants not started; a stop caused by the output comes
    // first, then a file that failed, and an interruption is what remains.
    if (run.stoppedByOutput)
        ListNotSent(out, run);
    else if (notStarted > 0 && run.notWrittenFailed)
        out << fmt::format("Not started: {}, since the file could not be written.\n",
                           Count(notStarted, "tenant", "tenants"));
    else if (notStarted > 0)
        out << fmt::format("Interrupted: {} not started.\n", Count(notStarted, "tenant was", "tenants were"));
    out.flush();
    // Must come before the test for tenants not started: a run stopped by its output leaves some
    // too, and would otherwise report a signal that never came.
    if (failed > 0 || run.stoppedByOutput || run.notWrittenFailed) return exit_status::kError;
    // Without a recorded signal SIGINT stands in, which gives 130.
    if (notStarted > 0) return exit_status::ForSignal(run.stopSignal > 0 ? run.stopSignal : SIGINT);
    if (refused > 0) return exit_status::kRefused;
    return exit_status::kDone;
}

}  // namespace tallyleaf::host
