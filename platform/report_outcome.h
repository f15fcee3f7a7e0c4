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
#include <string>

#include "platform/report_destination.h"

namespace tallyleaf::platform {

enum class ReportStatus {
    Printed,    // previewed, printed, or written to a file
    Sent,       // e-mailed, or written to an outbox as a message to send
    Cancelled,  // ended without output: refused by the report, or cancelled
    Failed,     // the output failed; see the error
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
    // E-mail: the recipient and how many messages went out.
    std::string recipient;
    int messages = 0;
    // A failure's error.
    std::int32_t errorNumber = 0;
    std::string errorSource;
    std::string errorDescription;

    bool Produced() const { return status == ReportStatus::Printed || status == ReportStatus::Sent; }

    friend bool operator==(const ReportOutcome&, const ReportOutcome&) = default;
};

}  // namespace tallyleaf::platform
