// The e-mail route of a finished report (output modes 6 to 8): whom the
// message goes to, what it says and how its attachment is named, from the
// addresses and subject the client set, the recipient and trial address the
// host gave, and the engine's mail settings; then its delivery. Everything
// that can be checked is checked before the PDF is made: a refused message
// sends and writes nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/report_outcome.h"
#include "printwell/output_settings.h"

namespace printwell {

struct ReportMailRequest {
    std::int32_t mode = modes::kEmailSmtp;
    std::string reportName;              // the definition's name, "RentSummary"
    std::optional<std::string> address;  // EmailAddress, as the client set it
    std::optional<std::string> subject;  // EmailSubject; unset: the report's name
    std::function<std::string()> renderPdf;
};

struct SentReportMail {
    std::vector<std::string> to;  // the addresses it went to
    std::string file;             // the outbox message (mode 7)
    std::string told;             // for a preview's status line: "e-mailed to ..."
};

// The attachment's and outbox message's name without extension: the
// report's name and, when the host named the recipient, its code, each
// made safe for a file name ("RentSummary-SMITH01").
std::string MailFileStem(const std::string& reportName,
                         const tallyleaf::platform::ReportRecipient& recipient);

// Builds and delivers the message. Throws the engine's error; `cause` then
// says what it was due to: the output (a setting the message needs, the
// trial address, a server that cannot be reached), no address at all, or
// the report (its addresses, a delivery refused).
SentReportMail SendReportMail(const ReportMailRequest& request, const OutputSettings& settings,
                              tallyleaf::platform::FailureCause& cause);

}  // namespace printwell
