// The message text: the template file read whole, and its placeholders
// replaced in one pass.
#include "printwell/mail_body.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ascii_case.h"
#include "platform/unicode_text.h"
#include "printwell/errors.h"

namespace printwell {
namespace {

// 65536 bytes, and a file of exactly that size is still accepted. ReadMailBodyTemplate applies it
// both before and after reading.
constexpr std::uintmax_t kMostTemplateBytes = 64 * 1024;

[[noreturn]] void Unusable(const std::string& path, const std::string& why) {
    Raise(errors::kBadSetting,
          fmt::format("PRINTWELL_MAIL_BODY_FILE names {}, which {}; nothing was sent. Correct the file or "
                      "the setting, or unset PRINTWELL_MAIL_BODY_FILE for the standard text.",
                      path, why));
}

// A placeholder at `at` of `text` cannot be used.
[[noreturn]] void Refuse(std::string_view text, std::size_t at, std::string_view origin,
                         const std::string& what) {
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    Raise(errors::kBadSetting,
          fmt::format("The e-mail text {}, line {}: {}; nothing was sent. Use {{report}}, {{name}} or "
                      "{{code}} (or {{name|TEXT}} for a text in place of an empty name), and {{{{ and "
                      "}}}} for a brace.",
                      origin, line, what));
}

}  // namespace

std::string ReadMailBodyTemplate(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) Unusable(path, "cannot be read (" + error.message() + ")");
    // Directories, pipes and devices stop here, before an open that could wait on a pipe. status
    // follows symbolic links, so a link to a regular file passes.
    if (!std::filesystem::is_regular_file(status)) Unusable(path, "is not a file");
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // A size that cannot be told is not refused here; the check after reading decides then.
    if (!error && size > kMostTemplateBytes)
        Unusable(path, fmt::format("is larger than {} KiB, too long for a message's text",
                                   kMostTemplateBytes / 1024));
    std::ifstream file(path, std::ios::binary);
    if (!file) Unusable(path, fmt::format("cannot be read ({})", std::strerror(errno)));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) Unusable(path, "cannot be read (a read failed)");
    // Needed again because the file may have grown since its size was asked, or the size was not
    // known.
    if (text.size() > kMostTemplateBytes)
        Unusable(path, fmt::format("is larger than {} KiB, too long for a message's text",
                                   kMostTemplateBytes / 1024));
    // A NUL byte is valid UTF-8, so it needs a test of its own.
    if (!tallyleaf::platform::IsValidUtf8(text) || text.find('\0') != std::string::npos)
        Unusable(path, "is not UTF-8 text");
    // CR LF and lone CR become LF; the message is written with its own line ends.
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            lines += text[i];
        } else {
            lines += '\n';
            // Skipping the LF of a CR LF keeps it one line end: "a\r\nb" becomes "a\nb", while two
            // lone CRs become two LFs.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
    }
    return lines;
}

// Values go straight into the body and are not scanned again, so a recipient named "{code}"
// appears with those very characters.
std::string ExpandMailBody(std::string_view text, const MailBodyValues& values, std::string_view origin) {
    std::string body;
    body.reserve(text.size() + 64);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only a brace outside a placeholder gets here, since a placeholder's own closing brace is
        // jumped over below.
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                body += '}';
                ++i;
                continue;
            }
            Refuse(text, i, origin, "a \"}\" closes no placeholder (write }} for a brace)");
        }
        if (c != '{') {
            body += c;
            continue;
        }
        // Must come before the placeholder search: "{{name}}" then gives the literal text
        // "{name}".
        if (i + 1 < text.size() && text[i + 1] == '{') {
            body += '{';
            ++i;
            continue;
        }
        // Stopping at a brace or LF as well means that neither can stand in the TEXT after the
        // bar. For "{name|tenant}" at 0, close is 12, inside is "name|tenant" and bar is 4.
        const std::size_t close = text.find_first_of("{}\n", i + 1);
        if (close == std::string_view::npos || text[close] != '}')
            Refuse(text, i, origin, "a \"{\" is not closed on its line (write {{ for a brace)");
        const std::string_view inside = text.substr(i + 1, close - i - 1);
        const std::size_t bar = inside.find('|');
        // Without a bar the count is npos, so the key is all of inside.
        const std::string_view key = inside.substr(0, bar);
        using tallyleaf::platform::EqualsIgnoringAsciiCase;
        const std::string* value = EqualsIgnoringAsciiCase(key, "report") ? &values.report
                                   : EqualsIgnoringAsciiCase(key, "name") ? &values.name
                                   : EqualsIgnoringAsciiCase(key, "code") ? &values.code
                                                                          : nullptr;
        if (!value)
            Refuse(text, i, origin, fmt::format("{{{}}} is not a placeholder the e-mail text knows", inside));
        // Only an empty value takes the TEXT; a name of blanks is used as it is. "{name|}" is
        // allowed and gives nothing.
        if (value->empty() && bar != std::string_view::npos)
            body += inside.substr(bar + 1);
        else
            body += *value;
        // The loop's own ++i then steps past the closing brace.
        i = close;
    }
    return body;
}

}  // namespace printwell
