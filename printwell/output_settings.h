// The engine's settings from the environment: PRINTWELL_OUTPUT chooses the
// starting output mode and its destination, PRINTWELL_TRACE names a trace
// file written whatever the mode, PRINTWELL_PREVIEW the form of the preview.
// Parsing is a pure function so it can be tested without touching the
// process environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "printwell/mail.h"

namespace printwell {

// Output modes (2 and 6 to 8 have fixed meanings for the component).
namespace modes {
inline constexpr std::int32_t kPreview = 1;
inline constexpr std::int32_t kPrinter = 2;
inline constexpr std::int32_t kPdfFile = 3;
inline constexpr std::int32_t kTraceFile = 4;
inline constexpr std::int32_t kEmailSmtp = 6;
inline constexpr std::int32_t kEmailOutbox = 7;
inline constexpr std::int32_t kEmailSendmail = 8;
}  // namespace modes

// How output mode 1 shows the report: a window on the desktop, pages of text
// on the terminal, or a PDF file. Automatic takes the first of the three
// that can be shown.
enum class PreviewForm { Automatic, Window, Terminal, Pdf };

struct OutputSettings {
    std::int32_t mode = modes::kPreview;
    PreviewForm previewForm = PreviewForm::Automatic;  // PRINTWELL_PREVIEW
    std::string previewPath;  // preview:PATH (the PDF of a preview that has nowhere to be shown)
    // Where that PDF goes without preview:PATH: a new file of its own in
    // this folder (TMPDIR, else /tmp), never the current folder.
    std::string temporaryFolder = "/tmp";
    std::string printerQueue;   // printer:QUEUE ("" = the default destination)
    std::string pdfPath;        // pdf:PATH
    std::string tracePath;      // trace:PATH (mode 4's file)
    std::string outboxFolder;   // email-outbox:DIR
    std::string sideTracePath;  // PRINTWELL_TRACE
    // PRINTWELL_PDF_SYNC: whether a PDF file waits to be on the disk before
    // it takes its name. "0" is for a caller that makes its files durable
    // itself, many at a time.
    bool syncPdf = true;
    // SOURCE_DATE_EPOCH: the creation time written into every PDF, in
    // seconds since 1970-01-01 UTC, so the same data gives the same file.
    // Unset: the time the PDF is made.
    std::optional<std::int64_t> sourceDateEpoch;
    MailSettings mail;  // PRINTWELL_MAIL_FROM, PRINTWELL_SMTP_*, PRINTWELL_SENDMAIL
    // Why PRINTWELL_OUTPUT was not understood ("" when it was); the engine
    // reports it at EndReport, where the destination would be used.
    std::string problem;
};

// `output` and `trace` are the variables' values, null when unset.
OutputSettings ParseOutputSettings(const char* output, const char* trace);
// PRINTWELL_PDF_SYNC's value (null when unset): "0" turns the wait off;
// anything else is a problem to report, as for PRINTWELL_OUTPUT.
void ParsePdfSync(const char* value, OutputSettings& settings);
// SOURCE_DATE_EPOCH's value (null when unset): whole seconds since
// 1970-01-01 UTC, up to the end of the year 9999; anything else is a
// problem to report.
void ParseSourceDateEpoch(const char* value, OutputSettings& settings);
// PRINTWELL_PREVIEW's value (null or empty when unset): window, terminal or
// pdf forces that form; anything else is a problem to report.
void ParsePreviewForm(const char* value, OutputSettings& settings);

// From the environment as the calling thread sees it (see
// platform/thread_environment.h).
OutputSettings ReadOutputSettings();

}  // namespace printwell
