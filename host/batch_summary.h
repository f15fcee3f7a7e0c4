// What a batch run tells at its end: the outcome of each tenant's report
// (printed or sent, refused, failed, or never started, with the message
// boxes it showed), summed up on standard output with the tenants grouped by
// reason, and the command's exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/report_outcome.h"

namespace tallyleaf::host {

struct ShownBox {
    std::string title;
    std::string text;
};

struct TenantResult {
    bool started = false;
    platform::ReportOutcome outcome;  // once started
    std::vector<ShownBox> boxes;
};

// A message on one line: its line breaks become one blank.
std::string OneLine(const std::string& text);

// "TITLE: TEXT" on one line.
std::string BoxText(const ShownBox& box);

struct BatchRun {
    const std::vector<std::string>& codes;     // the tenants, in the order listed
    const std::vector<TenantResult>& results;  // one for each code
    std::string where;                         // the folder or output written to
    double seconds = 0;
    unsigned jobs = 0;
    bool email = false;  // the reports went out as e-mail: "Sent", not "Printed"
    int stopSignal = 0;  // the signal that stopped the run early, if any
    // The run started no more reports because the output itself kept
    // failing (host/output_failure_stop.h).
    bool stoppedByOutput = false;
    std::string trialEmailAddress;  // --email-to: every message went there
    // A run into one file (pdf:FILE) whose file was not written: why. Its
    // statements then count as not printed; `notWrittenFailed` when the
    // file itself failed (exit status 1).
    std::string notWritten = {};
    bool notWrittenFailed = false;
};

// Writes the summary to `out`: the count printed (or sent), a trial run's
// address, the tenants without an e-mail address (listed apart: nothing
// was sent to them, and they are not failures), then the tenants refused,
// failed and printed with messages, each group under its reason once, and
// those not started. Returns the exit status: 1 when a report failed (or
// the run stopped because the output kept failing); else 128 + the signal
// when some were not started because a signal stopped the run (130 for
// SIGINT, 143 for SIGTERM); else 3 when a report was refused; else 0.
int WriteBatchSummary(std::ostream& out, const BatchRun& run);

}  // namespace tallyleaf::host
