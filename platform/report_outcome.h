// What became of one report, as the report engine tells its host at the end
// of the report (EndReport): printed or sent, cancelled (the run was
// refused or stopped, so nothing was output), or failed with the error's
// number, source and description; and what was made: the file written, the
// printer job, the e-mail sent.
//
// A plain value of texts and numbers, so a host can also carry it from a
// worker process to the one that sums up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/report_destination.h"
#include "platform/report_pages.h"

namespace tallyleaf::platform {

enum class ReportStatus {
    Printed,    // previewed, printed, or written to a file
    Sent,       // e-mailed, or written to an outbox as a message to send
    Cancelled,  // ended without output: refused by the report, or cancelled
    Failed,     // the output failed; see the error
};

// What a failure was due to, where a host may treat it apart.
enum class FailureCause {
    Report,       // this report: its data, its definition, its file (the usual case)
    NoRecipient,  // e-mail: the report has no address to go to, so nothing was sent
    // The output itself: its server could not be reached, or a setting it
    // needs is wrong. The next report to the same output would fail alike.
    Output,
};

struct ReportOutcome {
    ReportStatus status = ReportStatus::Cancelled;
    // The engine's output mode at the end (a ReportOutput value, or another
    // number a caller set).
    std::int32_t outputMode = static_cast<std::int32_t>(ReportOutput::Preview);
    // The file written: a PDF, a trace, a preview's PDF, an outbox message.
    std::string file;
    // A printer job: its queue and number.
    std::string printerQueue;
    std::int32_t printJob = 0;
    // E-mail: the recipients the message went to (", " between two) and
    // how many messages went out.
    std::string recipient;
    int messages = 0;
    // A failure's cause and error.
    FailureCause failureCause = FailureCause::Report;
    std::int32_t errorNumber = 0;
    std::string errorSource;
    std::string errorDescription;
    // DocumentPages: the report's pages, for the host to put into its
    // document (it takes them, so a batch does not keep every report's).
    std::shared_ptr<ReportPages> pages;

    bool Produced() const { return status == ReportStatus::Printed || status == ReportStatus::Sent; }

    friend bool operator==(const ReportOutcome&, const ReportOutcome&) = default;
};

}  // namespace tallyleaf::platform
