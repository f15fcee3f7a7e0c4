// The text of an e-mailed report's message: a template with placeholders
// for the report's name and the recipient's, read from the file that the
// engine setting PRINTWELL_MAIL_BODY_FILE names, or the engine's own text
// when it is unset.
//
// The placeholders (names in any letter case):
//   {report}        the report's name ("RentSummary")
//   {name}          the recipient's name, as the host gave it ("" if none)
//   {code}          the recipient's code, as the host gave it ("" if none)
//   {name|TEXT}     TEXT when the value is empty ("Dear {name|tenant},")
//   {{ and }}       a brace
// Anything else in braces is refused, so a misspelt placeholder never
// reaches a tenant.
#pragma once

#include <string>
#include <string_view>

namespace printwell {

// What the placeholders stand for.
struct MailBodyValues {
    std::string report;
    std::string name;
    std::string code;
};

// The body without a template file, the same words as ever.
inline constexpr std::string_view kStandardMailBody =
    "Please find the report {report} attached as a PDF file.\n";

// The template file's text, its line ends made LF. Throws platform::Error
// kBadSetting naming PRINTWELL_MAIL_BODY_FILE and `path` when the file
// cannot be read, is not a regular file, is larger than 64 KiB, or is not
// UTF-8 text.
std::string ReadMailBodyTemplate(const std::string& path);

// `text` with its placeholders replaced. `origin` names where the text came
// from, for the error (kBadSetting, with the line) when a placeholder is
// unknown or a brace is not closed.
std::string ExpandMailBody(std::string_view text, const MailBodyValues& values, std::string_view origin);

}  // namespace printwell
