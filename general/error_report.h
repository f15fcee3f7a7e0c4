// Error reporting: ReportError shows the error being handled in a message
// box titled with a context text ("Data Create Set", "Start ADO", ...) and
// hands the message to LogError, which appends it with a time stamp to the
// month's error log in the application folder.
#pragma once

#include <exception>
#include <string>

namespace tallyleaf::general {

// The message text of an error: "General Errors...", CR LF CR LF,
// "N - DESCRIPTION", CR LF CR LF. Empty for error number 0.
std::string ComposeErrorMessage(long number, const std::string& description);

// Reports `error` (by default the exception being handled; call it from a
// catch block). Never throws.
void ReportError(const std::string& context, std::exception_ptr error = std::current_exception());

// Appends "DD/MM/YY hh:nn:ss TEXT" CR LF to sAppPath + "/err" + MMMYY + ".log".
// The file is open only while the entry is written; a failure loses the entry
// silently.
void LogError(const std::string& text);

// The path of this month's log file.
std::string ErrorLogPath();

}  // namespace tallyleaf::general
