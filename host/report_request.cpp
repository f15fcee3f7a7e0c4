// PrintReportRequest and the parsing of what the command line gives it.
#include "host/report_request.h"

#include <fmt/format.h>

#include <cmath>

#include "component/cls_report_interface.h"
#include "host/usage_error.h"
#include "platform/activation.h"
#include "platform/conversions.h"
#include "platform/error.h"
#include "platform/report_channel.h"
#include "platform/text_case.h"

namespace tallyleaf::host {
namespace {

using platform::ReportOutcome;
using platform::ReportStatus;

ReportOutcome FailedWith(const platform::Error& error) {
    ReportOutcome outcome;
    outcome.status = ReportStatus::Failed;
    outcome.errorNumber = error.number();
    outcome.errorSource = error.source();
    outcome.errorDescription = error.description();
    return outcome;
}

// A parameter the request passes, and the option of the command line it
// came from, for the message when the component refuses a second one.
struct Passed {
    std::string name;
    std::string option;
};

// Where a date lies in time: an OLE date counts its days backward before
// 30 December 1899 but its time forward, so -1.25 (29 December, 06:00)
// comes after -1 (29 December, 00:00).
double Chronological(platform::Date date) {
    const double day = std::trunc(date.value);
    return day + std::fabs(date.value - day);
}

}  // namespace

ReportOutcome CombinedOutcome(const std::vector<ReportOutcome>& outcomes) {
    for (const auto& outcome : outcomes)
        if (outcome.status == ReportStatus::Failed) return outcome;
    for (const auto& outcome : outcomes)
        if (outcome.Produced()) return outcome;
    return outcomes.empty() ? ReportOutcome{} : outcomes.front();
}

namespace {

// Passes the request's parameters to `report` as the host does: the tenant
// and the dates for the selectors the report uses, then the others. A name
// given twice (error 457) raises UsageError naming both options.
void PassParameters(component::_clsReport& report, const ReportRequest& request) {
    std::vector<Passed> passed;
    auto set = [&](const std::string& name, const platform::Variant& value, std::string option) {
        try {
            report.SetParam(name, value);
        } catch (const platform::Error& e) {
            if (e.number() != platform::errors::kKeyInUse) throw;
            std::string earlier = "another option";
            for (const auto& p : passed)
                if (platform::EqualIgnoringCase(p.name, name)) earlier = p.option;
            throw UsageError(fmt::format(
                "error {} (0x{:08X}): {}: the parameter '{}' is given twice, by {} and by {} (names are "
                "compared without regard to case). Give each parameter once",
                e.number(), static_cast<std::uint32_t>(e.hresult()), e.description(), name, earlier, option));
        }
        passed.push_back({name, std::move(option)});
    };
    // The host offers each selector the report says it uses.
    const bool tenantSelector = report.UseParameter("bTenantEnabled");
    const bool fromSelector = report.UseParameter("bFromEnabled");
    const bool toSelector = report.UseParameter("bToEnabled");
    if (request.tenant && tenantSelector) set("sTenantCode", *request.tenant, "--tenant");
    if (request.dateFrom && fromSelector) set("DateFrom", *request.dateFrom, "--from");
    if (request.dateTo && toSelector) set("dateto", *request.dateTo, "--to");
    for (const auto& [name, value] : request.params)
        set(name, platform::Variant(value), "--param " + name + "=" + value);
}

}  // namespace

ReportOutcome PrintReportRequest(const ReportRequest& request,
                                 const std::optional<platform::ReportDestination>& destination,
                                 platform::PrintJobHolder holder) {
    platform::ScopedReportChannel channel(destination, std::move(holder));
    try {
        auto report = platform::CreateObjectAs<component::_clsReport>(component::kClsReportProgId);
        PassParameters(*report, request);
        report->PrintReport(request.report);
    } catch (const UsageError&) {
        throw;
    } catch (...) {
        ReportOutcome failed = FailedWith(platform::NumberedError(std::current_exception()));
        // An engine failure reached the component as this error; the
        // engine's own outcome of it also says what it was due to.
        for (const auto& outcome : channel.Outcomes())
            if (outcome.status == ReportStatus::Failed && outcome.errorNumber == failed.errorNumber) {
                failed.outputMode = outcome.outputMode;
                failed.failureCause = outcome.failureCause;
            }
        return failed;
    }
    return CombinedOutcome(channel.Outcomes());
}

void CheckRequestParameters(const ReportRequest& request) {
    auto report = platform::CreateObjectAs<component::_clsReport>(component::kClsReportProgId);
    PassParameters(*report, request);
}

std::vector<std::pair<std::string, std::string>> ParseParams(const std::vector<std::string>& params) {
    std::vector<std::pair<std::string, std::string>> parsed;
    for (const std::string& param : params) {
        auto equals = param.find('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError("--param needs NAME=VALUE, not \"" + param + "\"");
        parsed.emplace_back(param.substr(0, equals), param.substr(equals + 1));
    }
    return parsed;
}

platform::Date LastInstantOfDay(double day) {
    // Before 30 December 1899 the times of a day lie below its midnight, so
    // the midnight is already the largest value of the day.
    if (day < 0) return platform::Date{day};
    return platform::Date{std::nextafter(day + 1.0, day)};
}

platform::Variant DateOption(const std::string& option, const std::string& text, RangeEnd end) {
    platform::Date date;
    try {
        date = platform::ParseDate(text);
    } catch (const platform::Error&) {
        std::string shortDate = "12/31/2026";
        try {
            shortDate = platform::Format(platform::Variant(platform::FromCivil(2026, 12, 31)), "Short Date");
        } catch (const platform::Error&) {
        }
        throw UsageError(fmt::format(
            "{} \"{}\" is not a date. Write it as 2026-12-31 (ISO 8601, a time of day may follow: "
            "2026-12-31T18:00) or in your short date form, {}",
            option, text, shortDate));
    }
    // Every time a date can carry is written with a colon.
    const bool hasTime = text.find(':') != std::string::npos;
    if (end == RangeEnd::To && !hasTime) date = LastInstantOfDay(std::trunc(date.value));
    return platform::Variant(date);
}

void RequireOrderedRange(const std::string& fromText, const platform::Variant& from,
                         const std::string& toText, const platform::Variant& to) {
    if (Chronological(platform::ToDate(from)) > Chronological(platform::ToDate(to)))
        throw UsageError(
            fmt::format("--from {} lies after --to {}: the range would hold no day. Give the "
                        "first day of the range with --from and the last with --to",
                        fromText, toText));
}

}  // namespace tallyleaf::host
