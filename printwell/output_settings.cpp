// The engine's settings: the environment variables (PRINTWELL_OUTPUT,
// PRINTWELL_TRACE, PRINTWELL_PDF_SYNC, PRINTWELL_PREVIEW,
// PRINTWELL_PRINTER_OPTIONS, SOURCE_DATE_EPOCH, TMPDIR, PRINTWELL_CACHE_DIR,
// the e-mail settings) and a host's destination
// (which alone gives the report's recipient and a trial run's address).
#include "printwell/output_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string_view>

#include "platform/ascii_case.h"

namespace printwell {

// With no output, or an empty one, the defaults stay and only the side trace is set. When the text
// gives no destination, ApplyDestination is not called, so the mode stays at its default too, and
// settings.problem is where the parser can leave the reason.
OutputSettings ParseOutputSettings(const char* output, const char* trace) {
    OutputSettings settings;
    if (trace) settings.sideTracePath = trace;
    if (!output || !*output) return settings;
    if (auto destination =
            tallyleaf::platform::ParseReportDestination(output, "PRINTWELL_OUTPUT=", settings.problem)) {
        // ApplyDestination overwrites syncPdf with the destination's own flag. The default is put
        // back so that ParsePdfSync, which runs afterwards, has the say.
        const bool sync = settings.syncPdf;  // PRINTWELL_OUTPUT does not say
        ApplyDestination(*destination, settings);
        settings.syncPdf = sync;
    }
    return settings;
}

// Only the path field that belongs to the chosen output is written; the others keep what they
// held. Callers therefore pass settings that no other destination has been applied to.
void ApplyDestination(const tallyleaf::platform::ReportDestination& destination, OutputSettings& settings) {
    using tallyleaf::platform::ReportOutput;
    // The mode carries the enumerator's number, so renumbering ReportOutput changes what readers
    // of the mode see.
    settings.mode = static_cast<std::int32_t>(destination.output);
    settings.syncPdf = destination.syncFiles;
    // The host's own wording is kept when there is one; otherwise a text is made from the
    // destination.
    settings.outputGivenAs = destination.givenAs.empty()
                                 ? tallyleaf::platform::ReportDestinationText(destination)
                                 : destination.givenAs;
    settings.recipient = destination.recipient;
    settings.trialEmailAddress = destination.trialEmailAddress;
    switch (destination.output) {
        case ReportOutput::Preview:
            settings.previewPath = destination.path;
            break;
        case ReportOutput::Printer:
            settings.printerQueue = destination.printerQueue;
            break;
        case ReportOutput::PdfFile:
            settings.pdfPath = destination.path;
            break;
        case ReportOutput::TraceFile:
            settings.tracePath = destination.path;
            break;
        case ReportOutput::EmailOutbox:
            settings.outboxFolder = destination.path;
            break;
        // These outputs have no path or queue to copy. With no default label, a compiler that
        // checks switches can point out a new enumerator left out here.
        case ReportOutput::EmailSmtp:
        case ReportOutput::EmailSendmail:
        case ReportOutput::DocumentPages:
            break;
    }
}

// Unset or "1" leaves syncPdf as it was rather than setting it to true. An empty value counts as
// neither and is a problem.
void ParsePdfSync(const char* value, OutputSettings& settings) {
    if (!value || std::string_view(value) == "1") return;
    if (std::string_view(value) == "0") {
        // A problem found earlier is kept, so the user is told of the first one, not the last.
        settings.syncPdf = false;
    } else if (settings.problem.empty()) {
        settings.problem = fmt::format(
            "PRINTWELL_PDF_SYNC=\"{}\" is neither 0 nor 1. Leave it unset, or use 0 only "
            "when the caller makes the PDF files durable itself",
            value);
    }
}

// Unset leaves sourceDateEpoch alone, but a variable set to nothing is a problem. The number must
// fill the whole text, with no sign or blanks.
void ParseSourceDateEpoch(const char* value, OutputSettings& settings) {
    if (!value) return;
    // 9999-12-31T23:59:59Z: a PDF date has four digits for the year.
    constexpr std::int64_t kLatest = 253402300799;
    const std::string_view text(value);
    std::int64_t seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars would read "-5" as a valid number, so the digits are checked separately. A number
    // too large for 64 bits shows up in error instead.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits && error == std::errc() && end == text.data() + text.size() && seconds <= kLatest) {
        settings.sourceDateEpoch = seconds;
    } else if (settings.problem.empty()) {
        settings.problem = fmt::format(
            "SOURCE_DATE_EPOCH=\"{}\" is not a number of seconds since 1970-01-01 UTC. Set it to "
            "whole seconds (as date +%s prints them), or leave it unset for the time of printing",
            value);
    }
}

namespace {

// ParsePrinterOptions puts this after the reason for every refusal, so it must list the same names
// and values as the checks below accept.
constexpr std::string_view kPrinterOptionForms =
    "Write NAME=VALUE pairs separated by blanks, each name at most once: copies=N (1 to 9999), "
    "sides=one-sided, two-sided-long-edge or two-sided-short-edge, media=A4, A3, A5, A6, Letter, Legal, "
    "Executive, Tabloid or a PWG size name such as iso_a4_210x297mm; or leave it unset for the "
    "printer's own defaults";

constexpr std::array<std::string_view, 3> kSides = {"one-sided", "two-sided-long-edge",
                                                    "two-sided-short-edge"};
// The sizes people name by their common name, as CUPS spells them.
constexpr std::array<std::string_view, 8> kMediaNames = {"A4",     "A3",    "A5",        "A6",
                                                         "Letter", "Legal", "Executive", "Tabloid"};

// CUPS's spelling of a value of `name` (copies, sides or media); nullopt
// with `why` when it is none.
std::optional<std::string> PrinterOptionValue(const std::string& name, std::string_view value,
                                              std::string& why) {
    // The number is written afresh, so "007" becomes "7". "0" and "10000" fail the range, and a
    // value too large for unsigned fails through error.
    if (name == "copies") {
        unsigned copies = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), copies);
        const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits && error == std::errc() && end == value.data() + value.size() && copies >= 1 &&
            copies <= 9999)
            return std::to_string(copies);
        why = fmt::format("copies={} is not a number of copies from 1 to 9999", value);
        return std::nullopt;
    }
    // The sides and the PWG names are matched and returned in lower case; messages quote the value
    // as it was given.
    const std::string lower = tallyleaf::platform::AsciiLowered(value);
    if (name == "sides") {
        if (std::find(kSides.begin(), kSides.end(), lower) != kSides.end()) return lower;
        why = fmt::format("sides={} is not one-sided, two-sided-long-edge or two-sided-short-edge", value);
        return std::nullopt;
    }
    // The table's spelling is returned, not the user's: "LETTER" gives "Letter".
    for (const std::string_view media : kMediaNames)
        if (tallyleaf::platform::EqualsIgnoringAsciiCase(media, value)) return std::string(media);
    // PWG 5101.1 self-describing names: class_size_WIDTHxHEIGHTunit.
    static const std::regex pwg("[a-z0-9]+_[a-z0-9.-]+_[0-9]+(\\.[0-9]+)?x[0-9]+(\\.[0-9]+)?(mm|in)");
    // The whole value must match, and only its form is checked, not whether a printer has such
    // paper. "ISO_A4_210x297mm" is returned as "iso_a4_210x297mm": class iso, size a4, 210 by 297
    // mm.
    if (std::regex_match(lower, pwg)) return lower;
    why = fmt::format("media={} is not a paper size the engine knows", value);
    return std::nullopt;
}

}  // namespace

// All or nothing: "copies=2 sides=both" leaves no options at all, because refuse clears the
// accepted copies as well. The reason goes into printerOptionsProblem, apart from
// settings.problem, so neither hides the other.
void ParsePrinterOptions(const char* value, OutputSettings& settings) {
    settings.printerOptions.clear();
    settings.printerOptionsProblem.clear();
    if (!value) return;
    const std::string_view text(value);
    auto refuse = [&](const std::string& why) {
        settings.printerOptions.clear();
        settings.printerOptionsProblem =
            fmt::format("PRINTWELL_PRINTER_OPTIONS=\"{}\": {}. {}", text, why, kPrinterOptionForms);
    };
    std::size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) return;
        // The last pair has no blank after it, so min turns npos into the text's size, and the
        // next search finds nothing and returns. In "copies=2  media=a4" the pairs span 0 to 8 and
        // 10 to 18.
        const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
        const std::string_view pair = text.substr(at, end - at);
        at = end;
        const std::size_t equals = pair.find('=');
        // A pair needs a name but may have an empty value here; "copies=" is refused later by
        // PrinterOptionValue.
        if (equals == std::string_view::npos || equals == 0)
            return refuse(fmt::format("\"{}\" is not NAME=VALUE", pair));
        // Lowering the name first lets "Copies=2 copies=3" be caught as given twice.
        const std::string name = tallyleaf::platform::AsciiLowered(pair.substr(0, equals));
        if (name != "copies" && name != "sides" && name != "media")
            return refuse(fmt::format("\"{}\" is not an option the engine passes to the printer",
                                      pair.substr(0, equals)));
        for (const auto& [given, unused] : settings.printerOptions)
            if (given == name) return refuse(fmt::format("{} is given twice", name));
        std::string why;
        auto chosen = PrinterOptionValue(name, pair.substr(equals + 1), why);
        if (!chosen) return refuse(why);
        settings.printerOptions.emplace_back(name, std::move(*chosen));
    }
}

// The forms are matched exactly, in lower case. An unknown one leaves previewForm as it was.
void ParsePreviewForm(const char* value, OutputSettings& settings) {
    const std::string_view form(value ? value : "");
    if (form.empty()) {
        settings.previewForm = PreviewForm::Automatic;
    } else if (form == "window") {
        settings.previewForm = PreviewForm::Window;
    } else if (form == "terminal") {
        settings.previewForm = PreviewForm::Terminal;
    } else if (form == "pdf") {
        settings.previewForm = PreviewForm::Pdf;
    } else if (settings.problem.empty()) {
        settings.problem = fmt::format(
            "PRINTWELL_PREVIEW=\"{}\" is not a form of preview. Use window, terminal or pdf, or leave it "
            "unset to take the first of them that can be shown",
            form);
    }
}

namespace {

// A variable of the process environment, null when unset. Nothing in this
// process calls setenv once threads run, so it may be read from any thread.
const char* Variable(const char* name) { return std::getenv(name); }

// A variable set to nothing counts as unset here; code that must tell the two apart calls Variable
// itself.
std::string VariableOr(const char* name, std::string fallback = {}) {
    const char* value = Variable(name);
    return value && *value ? std::string(value) : fallback;
}

// The values are only gathered, not checked, and of the password just the file's path is taken.
MailSettings ReadMailSettings() {
    MailSettings mail;
    mail.from = VariableOr("PRINTWELL_MAIL_FROM");
    mail.bodyFile = VariableOr("PRINTWELL_MAIL_BODY_FILE");
    mail.smtpUrl = VariableOr("PRINTWELL_SMTP_URL");
    mail.smtpUser = VariableOr("PRINTWELL_SMTP_USER");
    mail.smtpPasswordFile = VariableOr("PRINTWELL_SMTP_PASSWORD_FILE");
    mail.smtpCaFile = VariableOr("PRINTWELL_SMTP_CA_FILE");
    // Passing the field's own default as the fallback keeps it when the variable is unset.
    mail.sendmail = VariableOr("PRINTWELL_SENDMAIL", mail.sendmail);
    return mail;
}

}  // namespace

// The first usable setting wins. PRINTWELL_CACHE_DIR set to nothing ends the search with nullopt
// instead of going on to the folders below, and a chosen folder may be relative.
std::optional<std::string> ReadCacheFolderSetting() {
    if (const char* chosen = Variable("PRINTWELL_CACHE_DIR")) {
        if (!*chosen) return std::nullopt;
        return std::string(chosen);
    }
    // A relative XDG_CACHE_HOME is to be ignored.
    if (const std::string xdg = VariableOr("XDG_CACHE_HOME"); !xdg.empty() && xdg.front() == '/')
        return xdg + "/printwell";
    // HOME too must be absolute: "/srv/print" gives "/srv/print/.cache/printwell".
    if (const std::string home = VariableOr("HOME"); !home.empty() && home.front() == '/')
        return home + "/.cache/printwell";
    return std::nullopt;
}

std::map<std::string, std::string> ReadFontEnvironment() {
    std::map<std::string, std::string> values;
    // An unset variable gets no entry, but one set to nothing gets an empty value, so the two stay
    // distinct in the map.
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
                             "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        if (const char* value = Variable(name)) values[name] = value;
    return values;
}

// With a chosen destination, PRINTWELL_OUTPUT and PRINTWELL_PDF_SYNC are not read, and the
// destination's own sync flag stands.
OutputSettings ReadOutputSettings(const std::optional<tallyleaf::platform::ReportDestination>& chosen) {
    OutputSettings settings;
    if (chosen) {
        // This replaces the whole of settings, so it must come before ApplyDestination.
        settings = ParseOutputSettings(nullptr, Variable("PRINTWELL_TRACE"));
        ApplyDestination(*chosen, settings);
    } else {
        settings = ParseOutputSettings(Variable("PRINTWELL_OUTPUT"), Variable("PRINTWELL_TRACE"));
        ParsePdfSync(Variable("PRINTWELL_PDF_SYNC"), settings);
    }
    ParseSourceDateEpoch(Variable("SOURCE_DATE_EPOCH"), settings);
    ParsePreviewForm(Variable("PRINTWELL_PREVIEW"), settings);
    ParsePrinterOptions(Variable("PRINTWELL_PRINTER_OPTIONS"), settings);
    // Without a TMPDIR the default temporaryFolder stays.
    if (const std::string temporary = VariableOr("TMPDIR"); !temporary.empty())
        settings.temporaryFolder = temporary;
    settings.mail = ReadMailSettings();
    return settings;
}

}  // namespace printwell
