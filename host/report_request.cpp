// PrintReportRequest and the parsing of what the command line gives it.
#include "host/report_request.h"

#include <cmath>

#include "component/cls_report_interface.h"
#include "platform/activation.h"
#include "platform/conversions.h"
#include "platform/error.h"

namespace tallyleaf::host {

void PrintReportRequest(const ReportRequest& request) {
    auto report = platform::CreateObjectAs<component::_clsReport>(component::kClsReportProgId);
    // The host offers each selector the report says it uses.
    const bool tenantSelector = report->UseParameter("bTenantEnabled");
    const bool fromSelector = report->UseParameter("bFromEnabled");
    const bool toSelector = report->UseParameter("bToEnabled");
    if (request.tenant && tenantSelector) report->SetParam("sTenantCode", *request.tenant);
    if (request.dateFrom && fromSelector) report->SetParam("DateFrom", *request.dateFrom);
    if (request.dateTo && toSelector) report->SetParam("dateto", *request.dateTo);
    for (const auto& [name, value] : request.params) report->SetParam(name, platform::Variant(value));
    report->PrintReport(request.report);
}

std::vector<std::pair<std::string, std::string>> ParseParams(const std::vector<std::string>& params) {
    std::vector<std::pair<std::string, std::string>> parsed;
    for (const std::string& param : params) {
        auto equals = param.find('=');
        if (equals == std::string::npos || equals == 0)
            throw platform::Error::Runtime(platform::errors::kInvalidProcedureCall,
                                           "--param needs NAME=VALUE, got '" + param + "'");
        parsed.emplace_back(param.substr(0, equals), param.substr(equals + 1));
    }
    return parsed;
}

platform::Variant DateParameter(const std::string& text) {
    platform::Date date = platform::ParseDate(text);
    date.value = std::floor(date.value);
    return platform::Variant(date);
}

}  // namespace tallyleaf::host
