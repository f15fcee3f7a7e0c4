// ReportError and LogError.
#include "general/error_report.h"

#include <cstdio>
#include <memory>

#include "general/general_state.h"
#include "platform/append_file.h"
#include "platform/conversions.h"
#include "platform/error.h"
#include "platform/message_box.h"
#include "platform/path_separator.h"

namespace tallyleaf::general {
namespace {

// Turns an exception into a numbered text, shows it in a message box and appends it to a monthly
// log file. ReportError drives this: it takes number and description from DetailsOf, words them
// with ComposeErrorMessage, and passes the result to the box and then to LogError. ReportError and
// LogError both swallow exceptions, so a catch block can call either without a guard.
struct ErrorDetails {
    long number = 0;
    std::string description;
};

ErrorDetails DetailsOf(std::exception_ptr error) {
    // With no exception the number stays 0 and the composed message is empty; ReportError still
    // shows its title and logs a bare time stamp.
    if (!error) return {};
    const platform::Error numbered = platform::NumberedError(error);
    return {numbered.number(), numbered.description()};
}

}  // namespace

std::string ComposeErrorMessage(long number, const std::string& description) {
    if (number == 0) return {};
    return "General Errors...\r\n\r\n" + std::to_string(number) + " - " + description + "\r\n\r\n";
}

void ReportError(const std::string& context, std::exception_ptr error) {
    try {
        ErrorDetails details = DetailsOf(error);
        std::string message = ComposeErrorMessage(details.number, details.description);
        platform::MessageBox(message, context);
        LogError(message);
    } catch (...) {
        // Reporting must never turn into a failure of its own.
    }
}

std::string ErrorLogPath() {
    return General().sAppPath + platform::kPathSeparator + "err" +
           platform::Format(platform::Now(), "MMMYY") + ".log";
}

void LogError(const std::string& text) {
    try {
        std::string entry = platform::Format(platform::Now(), "DD/MM/YY hh:nn:ss") + " " + text + "\r\n";
        platform::AppendFile file = platform::OpenForAppending(ErrorLogPath());
        if (!file) return;
        std::fwrite(entry.data(), 1, entry.size(), file.get());
    } catch (...) {
        // The entry is lost; the caller goes on.
    }
}

}  // namespace tallyleaf::general
