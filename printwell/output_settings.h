// The engine's settings. The environment variables are the user's settings
// and are read here, and only here: PRINTWELL_OUTPUT chooses the starting
// output mode and its destination, PRINTWELL_PDF_SYNC whether a PDF waits
// for the disk, PRINTWELL_TRACE names a trace file written whatever the
// mode, PRINTWELL_PREVIEW the form of the preview, and the e-mail variables
// the mail settings. A host that chose the destination itself hands it over
// typed (platform/report_channel.h); it then takes the place of
// PRINTWELL_OUTPUT and PRINTWELL_PDF_SYNC. Parsing is a pure function so it
// can be tested without touching the process environment.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/report_destination.h"
#include "printwell/mail.h"
#include "printwell/printer_output.h"

namespace printwell {

// Output modes (2 and 6 to 8 have fixed meanings for the component).
namespace modes {
using tallyleaf::platform::ReportOutput;
inline constexpr std::int32_t kPreview = static_cast<std::int32_t>(ReportOutput::Preview);
inline constexpr std::int32_t kPrinter = static_cast<std::int32_t>(ReportOutput::Printer);
inline constexpr std::int32_t kPdfFile = static_cast<std::int32_t>(ReportOutput::PdfFile);
inline constexpr std::int32_t kTraceFile = static_cast<std::int32_t>(ReportOutput::TraceFile);
inline constexpr std::int32_t kDocumentPages = static_cast<std::int32_t>(ReportOutput::DocumentPages);
inline constexpr std::int32_t kEmailSmtp = static_cast<std::int32_t>(ReportOutput::EmailSmtp);
inline constexpr std::int32_t kEmailOutbox = static_cast<std::int32_t>(ReportOutput::EmailOutbox);
inline constexpr std::int32_t kEmailSendmail = static_cast<std::int32_t>(ReportOutput::EmailSendmail);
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
    std::string printerQueue;  // printer:QUEUE ("" = the default destination)
    // PRINTWELL_PRINTER_OPTIONS: the job options of every printed report
    // (copies, sides, media), in the place of the queue's own defaults.
    PrintOptions printerOptions;
    // Why PRINTWELL_PRINTER_OPTIONS was not understood ("" when it was). It
    // concerns the printer alone, so the engine reports it only when a
    // report is to be printed: a PDF run is not stopped by a printer setting.
    std::string printerOptionsProblem;
    std::string pdfPath;        // pdf:PATH
    std::string tracePath;      // trace:PATH (mode 4's file)
    std::string outboxFolder;   // email-outbox:DIR
    std::string sideTracePath;  // PRINTWELL_TRACE
    // How the user gave the output, for the messages of an output that
    // fails: "--output printer:Office", "PRINTWELL_OUTPUT=printer:Office";
    // empty when the output is the engine's default.
    std::string outputGivenAs;
    // PRINTWELL_PDF_SYNC: whether a PDF file waits to be on the disk before
    // it takes its name. "0" is for a caller that makes its files durable
    // itself, many at a time.
    bool syncPdf = true;
    // SOURCE_DATE_EPOCH: the creation time written into every PDF, in
    // seconds since 1970-01-01 UTC, so the same data gives the same file.
    // Unset: the time the PDF is made.
    std::optional<std::int64_t> sourceDateEpoch;
    MailSettings mail;  // PRINTWELL_MAIL_FROM, PRINTWELL_MAIL_BODY_FILE, PRINTWELL_SMTP_*, PRINTWELL_SENDMAIL
    // Only from a host's destination: whom the report is for, and a trial
    // run's address for every e-mail (see platform/report_destination.h).
    tallyleaf::platform::ReportRecipient recipient;
    std::string trialEmailAddress;
    // Why PRINTWELL_OUTPUT was not understood ("" when it was); the engine
    // reports it at EndReport, where the destination would be used.
    std::string problem;
};

// `output` and `trace` are the variables' values, null when unset.
OutputSettings ParseOutputSettings(const char* output, const char* trace);
// Sets the mode and destination of `settings` (and whether PDF files wait
// for the disk) from a destination a host chose.
void ApplyDestination(const tallyleaf::platform::ReportDestination& destination, OutputSettings& settings);
// PRINTWELL_PDF_SYNC's value (null when unset): "0" turns the wait off;
// anything else is a problem to report, as for PRINTWELL_OUTPUT.
void ParsePdfSync(const char* value, OutputSettings& settings);
// SOURCE_DATE_EPOCH's value (null when unset): whole seconds since
// 1970-01-01 UTC, up to the end of the year 9999; anything else is a
// problem to report.
void ParseSourceDateEpoch(const char* value, OutputSettings& settings);
// PRINTWELL_PRINTER_OPTIONS's value (null, empty or blank when unset):
// NAME=VALUE pairs separated by blanks, each of copies (1 to 9999), sides
// (one-sided, two-sided-long-edge, two-sided-short-edge) and media (a
// common size name such as A4 or Letter, or a PWG size name such as
// iso_a4_210x297mm) at most once, names and keywords in any letter case.
// Sets printerOptions, in the order given, with CUPS's spelling; anything
// else sets printerOptionsProblem, naming the setting and the accepted forms.
void ParsePrinterOptions(const char* value, OutputSettings& settings);
// PRINTWELL_PREVIEW's value (null or empty when unset): window, terminal or
// pdf forces that form; anything else is a problem to report.
void ParsePreviewForm(const char* value, OutputSettings& settings);

// The engine's cache folder (see engine_cache.h) as the environment names
// it: PRINTWELL_CACHE_DIR when set (set but empty: no cache), otherwise
// "printwell" in an absolute $XDG_CACHE_HOME, otherwise in ~/.cache; nullopt
// for no cache.
std::optional<std::string> ReadCacheFolderSetting();

// The variables that decide where fontconfig finds its configuration and
// fonts (fontconfig reads them itself): FONTCONFIG_FILE, FONTCONFIG_PATH,
// FONTCONFIG_SYSROOT, HOME, XDG_CONFIG_HOME and XDG_DATA_HOME, by name, the
// unset ones left out. The engine's font index (engine_fonts.h) holds only
// for the values it was made with.
std::map<std::string, std::string> ReadFontEnvironment();

// From the environment; with `chosen`, its destination in place of
// PRINTWELL_OUTPUT and PRINTWELL_PDF_SYNC.
OutputSettings ReadOutputSettings(const std::optional<tallyleaf::platform::ReportDestination>& chosen = {});

}  // namespace printwell
