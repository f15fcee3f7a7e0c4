// The words of a report destination, read and written.
#include "platform/report_destination.h"

namespace tallyleaf::platform {
namespace {

constexpr std::string_view kForms =
    "preview, preview:PATH, printer, printer:QUEUE, pdf:PATH, trace:PATH, email-smtp, email-outbox:DIR or "
    "email-sendmail";

struct Kind {
    std::string_view word;
    ReportOutput output;
    // What follows "word:": nothing at all, something optional, or something required.
    enum class Argument { None, Optional, Required } argument;
    const char* needs;  // what the argument is, for messages
};

// Parser and writer both walk this table, so a word and its output stay paired in both directions.
// Words match exactly, case included. DocumentPages has no row, so no text can choose it. A new
// row also needs its form in kForms, which is separate text.
constexpr Kind kKinds[] = {
    {"preview", ReportOutput::Preview, Kind::Argument::Optional, "a file path"},
    {"printer", ReportOutput::Printer, Kind::Argument::Optional, "a queue name"},
    {"pdf", ReportOutput::PdfFile, Kind::Argument::Required, "a file path"},
    {"trace", ReportOutput::TraceFile, Kind::Argument::Required, "a file path"},
    {"email-smtp", ReportOutput::EmailSmtp, Kind::Argument::None, ""},
    {"email-outbox", ReportOutput::EmailOutbox, Kind::Argument::Required, "a folder"},
    {"email-sendmail", ReportOutput::EmailSendmail, Kind::Argument::None, ""},
};

}  // namespace

std::string_view ReportDestinationForms() { return kForms; }

std::optional<ReportDestination> ParseReportDestination(std::string_view text, std::string_view given,
                                                        std::string& problem) {
    // Fills in the problem and gives the empty result in one step. With given "--output " and the
    // text "fax", the message opens: --output "fax" is not an output the report engine knows. Use
    // preview, and so on.
    auto fail = [&](const std::string& why) -> std::optional<ReportDestination> {
        problem =
            std::string(given) + "\"" + std::string(text) + "\" " + why + ". Use " + std::string(kForms);
        return std::nullopt;
    };
    // Only the first colon splits, so pdf:a:b.pdf gives the path a:b.pdf. Without a colon, substr
    // takes the whole text as the word.
    const auto colon = text.find(':');
    const std::string_view word = text.substr(0, colon);
    const bool hasArgument = colon != std::string_view::npos;
    const std::string argument(hasArgument ? text.substr(colon + 1) : std::string_view{});
    for (const Kind& kind : kKinds) {
        if (kind.word != word) continue;
        if (kind.argument == Kind::Argument::None && hasArgument)
            return fail("takes nothing after \"" + std::string(word) + "\"");
        // A colon promises an argument: "preview" passes but "preview:" is refused, as are both
        // "pdf" and "pdf:".
        if (kind.argument != Kind::Argument::None && argument.empty() &&
            (hasArgument || kind.argument == Kind::Argument::Required))
            return fail("needs " + std::string(kind.needs) + " after \"" + std::string(word) + ":\"");
        ReportDestination destination;
        destination.output = kind.output;
        destination.givenAs = std::string(given) + std::string(text);
        if (kind.output == ReportOutput::Printer)
            destination.printerQueue = argument;
        else
            destination.path = argument;
        return destination;
    }
    return fail("is not an output the report engine knows");
}

std::string ReportDestinationText(const ReportDestination& destination) {
    for (const Kind& kind : kKinds) {
        if (kind.output != destination.output) continue;
        const std::string& argument =
            destination.output == ReportOutput::Printer ? destination.printerQueue : destination.path;
        std::string text(kind.word);
        // An empty argument leaves the colon out, since the parser refuses "printer:". A path set
        // together with email-smtp is dropped, since nothing may follow that word.
        if (!argument.empty() && kind.argument != Kind::Argument::None) text += ":" + argument;
        return text;
    }
    // DocumentPages ends here as "output mode 5", which ParseReportDestination does not read back.
    return "output mode " + std::to_string(static_cast<std::int32_t>(destination.output));
}

}  // namespace tallyleaf::platform
