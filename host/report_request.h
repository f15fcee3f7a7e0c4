// One report request as the host application makes it: create
// "Tallyleaf.clsReport", ask which selectors the report uses, pass the
// tenant and the date range by name for those it uses, then any other
// parameters, and call PrintReport, with a report channel open on the
// thread so the engine sends the report where the host chose and tells what
// became of it. `tallyleaf print` makes one request; the batch makes one per
// tenant, each on its worker's thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/report_channel.h"
#include "platform/report_destination.h"
#include "platform/report_outcome.h"
#include "platform/variant.h"

namespace tallyleaf::host {

struct ReportRequest {
    std::string report;                       // the definition's name
    std::optional<platform::Variant> tenant;  // "sTenantCode"
    std::optional<platform::Variant> dateFrom;
    std::optional<platform::Variant> dateTo;
    std::vector<std::pair<std::string, std::string>> params;  // --param NAME=VALUE
};

// Makes the request on this thread; the engine sends the report to
// `destination` (nullopt: where its own settings say). The outcome: Failed
// with the error when the component raised one (or the engine's output
// failed), Printed or Sent with what was made when the engine produced the
// report, Cancelled when the run ended without output (a message box
// refused it). A parameter given twice raises UsageError (error 457, with
// the parameter and both options named). With `holder`, a printer job is
// handed to it instead of being sent (platform/report_channel.h), and the
// outcome is Printed without a job number.
platform::ReportOutcome PrintReportRequest(const ReportRequest& request,
                                           const std::optional<platform::ReportDestination>& destination,
                                           platform::PrintJobHolder holder = {});

// Passes the request's parameters to a new instance without printing, so a
// batch refuses a parameter given twice (UsageError) before its first
// report. Throws the component's error when the class cannot be created.
void CheckRequestParameters(const ReportRequest& request);

// The outcome of a request from the engine's outcomes, one for each
// EndReport: a failure if any failed, else the first report produced, else
// Cancelled.
platform::ReportOutcome CombinedOutcome(const std::vector<platform::ReportOutcome>& outcomes);

// --param NAME=VALUE, each split at its first "="; UsageError naming the
// text when a NAME is missing.
std::vector<std::pair<std::string, std::string>> ParseParams(const std::vector<std::string>& params);

// Which end of the range a date on the command line gives.
enum class RangeEnd { From, To };

// A date given to `option` (ISO 8601 or the short date form, with or
// without a time of day) as the host passes it: as given, except that a
// last day without a time means the whole day, up to its last instant.
// UsageError naming the option, the text and the accepted forms when it is
// not a date.
platform::Variant DateOption(const std::string& option, const std::string& text,
                             RangeEnd end = RangeEnd::From);

// UsageError when --from lies after --to.
void RequireOrderedRange(const std::string& fromText, const platform::Variant& from,
                         const std::string& toText, const platform::Variant& to);

// The last instant of the day `day` (its midnight), as a date compares: the
// largest date value that still lies in that day.
platform::Date LastInstantOfDay(double day);

}  // namespace tallyleaf::host
