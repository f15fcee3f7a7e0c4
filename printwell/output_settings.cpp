// PRINTWELL_OUTPUT, PRINTWELL_TRACE, PRINTWELL_PDF_SYNC, PRINTWELL_PREVIEW and
// SOURCE_DATE_EPOCH.
#include "printwell/output_settings.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <string_view>

#include "platform/thread_environment.h"

namespace printwell {

OutputSettings ParseOutputSettings(const char* output, const char* trace) {
    OutputSettings settings;
    if (trace) settings.sideTracePath = trace;
    if (!output || !*output) return settings;

    const std::string_view value(output);
    const auto colon = value.find(':');
    const std::string_view kind = value.substr(0, colon);
    const bool hasArgument = colon != std::string_view::npos;
    const std::string argument(hasArgument ? value.substr(colon + 1) : std::string_view{});

    auto fail = [&](std::string why) {
        settings.problem = fmt::format(
            "PRINTWELL_OUTPUT=\"{}\" {}. Use preview, preview:PATH, printer, printer:QUEUE, pdf:PATH, "
            "trace:PATH, email-smtp, email-outbox:DIR or email-sendmail",
            value, why);
    };
    auto needsArgument = [&](const char* what) {
        if (argument.empty()) fail(fmt::format("needs {} after \"{}:\"", what, kind));
        return !argument.empty();
    };
    auto takesNone = [&]() {
        if (hasArgument) fail(fmt::format("takes nothing after \"{}\"", kind));
        return !hasArgument;
    };

    if (kind == "preview") {
        settings.mode = modes::kPreview;
        if (hasArgument && needsArgument("a file path")) settings.previewPath = argument;
    } else if (kind == "printer") {
        settings.mode = modes::kPrinter;
        if (hasArgument && needsArgument("a queue name")) settings.printerQueue = argument;
    } else if (kind == "pdf") {
        if (needsArgument("a file path")) {
            settings.mode = modes::kPdfFile;
            settings.pdfPath = argument;
        }
    } else if (kind == "trace") {
        if (needsArgument("a file path")) {
            settings.mode = modes::kTraceFile;
            settings.tracePath = argument;
        }
    } else if (kind == "email-smtp") {
        if (takesNone()) settings.mode = modes::kEmailSmtp;
    } else if (kind == "email-outbox") {
        if (needsArgument("a folder")) {
            settings.mode = modes::kEmailOutbox;
            settings.outboxFolder = argument;
        }
    } else if (kind == "email-sendmail") {
        if (takesNone()) settings.mode = modes::kEmailSendmail;
    } else {
        fail("is not an output the report engine knows");
    }
    return settings;
}

void ParsePdfSync(const char* value, OutputSettings& settings) {
    if (!value || std::string_view(value) == "1") return;
    if (std::string_view(value) == "0") {
        settings.syncPdf = false;
    } else if (settings.problem.empty()) {
        settings.problem = fmt::format(
            "PRINTWELL_PDF_SYNC=\"{}\" is neither 0 nor 1. Leave it unset, or use 0 only "
            "when the caller makes the PDF files durable itself",
            value);
    }
}

void ParseSourceDateEpoch(const char* value, OutputSettings& settings) {
    if (!value) return;
    // 9999-12-31T23:59:59Z: a PDF date has four digits for the year.
    constexpr std::int64_t kLatest = 253402300799;
    const std::string_view text(value);
    std::int64_t seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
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

OutputSettings ReadOutputSettings() {
    // Through the platform, so a thread that overrides the variables (a
    // batch giving each report its own file) is served its own values.
    using tallyleaf::platform::EnvironmentVariable;
    const std::optional<std::string> output = EnvironmentVariable("PRINTWELL_OUTPUT");
    const std::optional<std::string> trace = EnvironmentVariable("PRINTWELL_TRACE");
    OutputSettings settings =
        ParseOutputSettings(output ? output->c_str() : nullptr, trace ? trace->c_str() : nullptr);
    const std::optional<std::string> sync = EnvironmentVariable("PRINTWELL_PDF_SYNC");
    ParsePdfSync(sync ? sync->c_str() : nullptr, settings);
    const std::optional<std::string> epoch = EnvironmentVariable("SOURCE_DATE_EPOCH");
    ParseSourceDateEpoch(epoch ? epoch->c_str() : nullptr, settings);
    const std::optional<std::string> preview = EnvironmentVariable("PRINTWELL_PREVIEW");
    ParsePreviewForm(preview ? preview->c_str() : nullptr, settings);
    if (const std::optional<std::string> temporary = EnvironmentVariable("TMPDIR");
        temporary && !temporary->empty())
        settings.temporaryFolder = *temporary;
    settings.mail = ReadMailSettings();
    return settings;
}

}  // namespace printwell
