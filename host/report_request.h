// One report request as the host application makes it: create
// "Tallyleaf.clsReport", ask which selectors the report uses, pass the
// tenant and the date range by name for those it uses, then any other
// parameters, and call PrintReport. `tallyleaf print` makes one request;
// the batch makes one per tenant, each on its worker's thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/variant.h"

namespace tallyleaf::host {

struct ReportRequest {
    std::string report;                       // the definition's name
    std::optional<platform::Variant> tenant;  // "sTenantCode"
    std::optional<platform::Variant> dateFrom;
    std::optional<platform::Variant> dateTo;
    std::vector<std::pair<std::string, std::string>> params;  // --param NAME=VALUE
};

// Makes the request on this thread. Throws the platform::Error the
// component raised.
void PrintReportRequest(const ReportRequest& request);

// --param NAME=VALUE, each split at its first "="; error 5 naming the text
// when a NAME is missing.
std::vector<std::pair<std::string, std::string>> ParseParams(const std::vector<std::string>& params);

// A date given on the command line (ISO 8601 or the short date form), at
// midnight: the "DateFrom" and "dateto" a host passes.
platform::Variant DateParameter(const std::string& text);

}  // namespace tallyleaf::host
