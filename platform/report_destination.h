// Where a report goes, as a host chooses it for the report engine: the
// output (preview, printer, PDF file, trace, one of the e-mail routes) and
// what that output needs (a file or folder, a printer queue, whether a file
// waits to be on the disk). The host hands it to the engine objects made on
// its thread through platform/report_channel.h; the engine's own settings
// (PRINTWELL_OUTPUT) use the same words, read here once for both, so
// `--output pdf:x.pdf` and PRINTWELL_OUTPUT=pdf:x.pdf mean the same.
//
// A plain value: it is copied into each engine object, and can be written
// out and read back as its text (ReportDestinationText) by a host that
// hands it to another process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallyleaf::platform {

// The engine's output modes; the numbers are the engine's OutputMode values
// (2 is the printer and 6 to 8 the e-mail route for the component).
enum class ReportOutput : std::int32_t {
    Preview = 1,
    Printer = 2,
    PdfFile = 3,
    TraceFile = 4,
    // The laid-out pages handed back in the outcome, for a host that puts
    // the reports of a run into one document; only a host chooses it.
    DocumentPages = 5,
    EmailSmtp = 6,
    EmailOutbox = 7,
    EmailSendmail = 8,
};

inline bool IsEmailOutput(ReportOutput output) {
    return output == ReportOutput::EmailSmtp || output == ReportOutput::EmailOutbox ||
           output == ReportOutput::EmailSendmail;
}

// Whom a report is for, as the host knows them (the tenant of a rent
// summary). The e-mail route names the attachment and the outbox message
// after `code` (made safe for a file name) and offers `name` to the
// message's text. Both empty, as from a host that does not say: the
// report's name alone, and no name.
struct ReportRecipient {
    std::string code;
    std::string name;

    friend bool operator==(const ReportRecipient&, const ReportRecipient&) = default;
};

struct ReportDestination {
    ReportOutput output = ReportOutput::Preview;
    // The file or folder the output writes: the PDF of PdfFile, the trace
    // of TraceFile, the PDF of a Preview that has nowhere to be shown, the
    // folder of EmailOutbox. Empty: the engine's own choice.
    std::string path;
    // The CUPS queue of Printer; empty: the default destination.
    std::string printerQueue;
    // Whether a file waits until it is on the disk before it takes its
    // name. A caller that flushes many files at once (a batch) turns it off.
    bool syncFiles = true;
    // How the user gave it, for the engine's messages when the output fails
    // ("--output printer:Office"); empty: the engine names the destination
    // by its words.
    std::string givenAs;
    // Whom the report is for; see ReportRecipient.
    ReportRecipient recipient;
    // A trial run of the e-mail route: the message goes to this address (or
    // list of addresses) instead of the report's own, which are still
    // checked, so a trial refuses what the real run would refuse. Empty:
    // the report's own addresses.
    std::string trialEmailAddress;

    friend bool operator==(const ReportDestination&, const ReportDestination&) = default;
};

// The user's words for a destination: preview, preview:PATH, printer,
// printer:QUEUE, pdf:PATH, trace:PATH, email-smtp, email-outbox:DIR,
// email-sendmail. nullopt, with `problem` saying why and how to write it,
// when `text` is none of them. `given` is how the user gave the text, and
// opens the problem: "--output " or "PRINTWELL_OUTPUT="; the destination's
// givenAs is `given` and `text`.
std::optional<ReportDestination> ParseReportDestination(std::string_view text, std::string_view given,
                                                        std::string& problem);

// The words that ParseReportDestination reads back as `destination` (its
// output and path or queue; syncFiles, the recipient and the trial address
// are not part of them).
std::string ReportDestinationText(const ReportDestination& destination);

// The list of the accepted forms, for messages: "preview, preview:PATH, ...".
std::string_view ReportDestinationForms();

}  // namespace tallyleaf::platform
