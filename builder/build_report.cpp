// BuildReport, in the order a run goes: setup and tenant header, the rent
// periods with their receipts, the totals and extra charges, the finish.
//
// Amounts print with the money format, dates in the short date form; a Null
// where a date, an amount or a record number is needed cannot be converted
// and ends the run with that error. Every total counts every line found, also
// the lines the date range leaves out of the printout.
#include "builder/build_report.h"

#include <cmath>
#include <optional>

#include "builder/money_format.h"
#include "general/pause.h"
#include "general/recordset_operations.h"
#include "general/sql_text.h"
#include "platform/conversions.h"
#include "platform/error.h"
#include "platform/message_box.h"
#include "platform/ole_date.h"
#include "platform/path_separator.h"

namespace tallyleaf::builder {
namespace {

using general::DataCreateSet;
using general::DataEOF;
using general::DataMoveNext;
using general::FieldValue;
using general::RecordsetRef;
using general::SqlText;
using platform::Variant;

std::string ShortDate(const Variant& value) {
    return platform::Format(Variant(platform::ToDate(value)), "Short Date");
}

std::string Money(double amount) { return platform::Format(Variant(amount), NumberFormatWithComma()); }

// A column shown as plain text: Null joins as the empty text.
std::string TextOrEmpty(const Variant& value) {
    return value.isNull() ? std::string() : platform::ToText(value);
}

// The SQL date literal of a day (whole days: any time is dropped).
std::string SqlDay(double day) { return general::SqlDate(Variant(platform::Date{day})); }

double DayOf(platform::Date date) { return std::floor(date.value); }

// The payments from the start of `firstDay` to the end of `lastDay`: before
// the next day's midnight, exclusive. No day after 31 December 9999 can be
// written, and no date lies after that day's end, so a period ending on it
// has no upper bound.
std::string PaymentDays(double firstDay, double lastDay) {
    std::string days = "[date] >= " + SqlDay(firstDay);
    if (lastDay < platform::kMaxOleDate) days += " and [date] < " + SqlDay(lastDay + 1);
    return days;
}

void SetField(engines::ReportSection& section, const char* field, const std::string& text) {
    section.GetField(Variant(field))->SetText(text);
}

// To print a section is always: read its Name, then PrintSection with it.
void Print(engines::Report& report, engines::ReportSection& section) { report.PrintSection(section.Name()); }

void Refuse(engines::Report& report, const char* message) {
    platform::MessageBox(message);
    report.SetCancelled(true);
    report.EndReport();
}

void PrintFooter(engines::Report& report, double rentTotal, double paidTotal) {
    auto footer = report.GetSection(Variant("footer"));
    footer->Clear();
    SetField(*footer, "totalrent", Money(rentTotal));
    SetField(*footer, "totalpaid", Money(paidTotal));
    SetField(*footer, "total", Money(rentTotal - paidTotal));
    Print(report, *footer);
}

}  // namespace

void BuildReport(ReportContext& context, const std::string& ReportFilename) {
    std::shared_ptr<engines::Report> objReport = context.Report();
    if (!objReport) throw platform::Error::Runtime(platform::errors::kObjectRequired);
    engines::Report& report = *objReport;

    // Setup: the definition, the options record, the tenant.
    report.LoadDefinition(context.DefinitionFolder() + platform::kPathSeparator + ReportFilename + ".rdn");

    RecordsetRef options;
    std::string sql = "select * from options";
    DataCreateSet(options, sql, engines::dbOpenForwardOnly, engines::dbReadOnly);

    auto tenantCode = [&] { return platform::ToText(context.GetParam("sTenantCode", Variant(""))); };
    if (tenantCode().empty()) {
        Refuse(report, "A tenant selection is required.");
        return;
    }

    RecordsetRef tenancy;
    sql =
        "select email, bond, [when started], [when ended], name, property.address1, property.address3, "
        "property.address2 from tenancy inner join property on tenancy.[property code] = property.code "
        "where reference = " +
        SqlText(Variant(tenantCode()));
    DataCreateSet(tenancy, sql, engines::dbOpenForwardOnly, engines::dbReadOnly);
    if (general::DataIsEmpty(tenancy)) {
        Refuse(report, "Cant find tenant record.");
        return;
    }

    // Tenant header and page header.
    {
        auto header = report.GetSection(Variant("Header"));
        SetField(*header, "reportlogo", context.ReportLogoFilename());
        SetField(*header, "Name", TextOrEmpty(FieldValue(tenancy, "name")));
        SetField(*header, "Address1", TextOrEmpty(FieldValue(tenancy, "address1")));
        SetField(*header, "Address2", TextOrEmpty(FieldValue(tenancy, "address2")));
        SetField(*header, "Address3", TextOrEmpty(FieldValue(tenancy, "address3")));
        // A tenancy still running ends on the zero date (or has no end at all):
        // its period is the start date alone.
        Variant ended = FieldValue(tenancy, "when ended");
        std::string period = ShortDate(FieldValue(tenancy, "when started"));
        if (!ended.isNull() && platform::ToCivil(platform::ToDate(ended)).year >= 1900)
            period += " to " + ShortDate(ended);
        SetField(*header, "period", period);
        Print(report, *header);
    }
    report.PrintSection("PageHeader");
    if (report.Cancelled()) return;

    // Rent periods and receipts.
    double rentTotal = 0;
    double paidTotal = 0;
    bool firstPeriod = true;
    auto rentGroup = [&] { return SqlText(FieldValue(options, "Rent_Group")); };

    RecordsetRef periods;
    RecordsetRef revenues;
    sql = "select * from rent_periods where tenant_code = " + SqlText(Variant(tenantCode())) +
          " order by period_from";
    DataCreateSet(periods, sql, engines::dbOpenForwardOnly, engines::dbReadOnly);

    // A receipt line: its number, amount and date, and the balance after it.
    auto fillReceipt = [&](engines::ReportSection& detail) {
        SetField(detail, "DueDate", platform::ToText(FieldValue(revenues, "recordnumber")));
        double amount = platform::ToDouble(FieldValue(revenues, "amount"));
        SetField(detail, "paid", Money(amount));
        SetField(detail, "paydate", ShortDate(FieldValue(revenues, "date")));
        paidTotal += amount;
        SetField(detail, "due", Money(rentTotal - paidTotal));
    };

    // The end of the period before, so a receipt on a day two periods share
    // is counted once, in the earlier period.
    std::optional<double> previousEndDay;
    while (!DataEOF(periods)) {
        auto detail = report.GetSection(Variant("detail"));

        if (firstPeriod) {
            // Receipts dated before the first period, each printed by its own date.
            sql = "select recordnumber, amount, [date] from revenues where [date] < " +
                  SqlDay(DayOf(platform::ToDate(FieldValue(periods, "period_from")))) +
                  " and tenant_code = " + SqlText(FieldValue(periods, "tenant_code")) +
                  " and [revenue group] = " + rentGroup() + " order by [date]";
            DataCreateSet(revenues, sql, engines::dbOpenDynaset, engines::dbOptimistic);
            while (!DataEOF(revenues)) {
                detail->Clear();
                fillReceipt(*detail);
                if (context.InDateRange(platform::ToDate(FieldValue(revenues, "date"))))
                    Print(report, *detail);
                detail->Clear();
                DataMoveNext(revenues);
            }
            firstPeriod = false;
        }

        detail->Clear();
        SetField(*detail, "From", ShortDate(FieldValue(periods, "period_from")));
        SetField(*detail, "To", ShortDate(FieldValue(periods, "period_to")));
        platform::Date periodStart = platform::ToDate(FieldValue(periods, "period_from"));
        platform::Date periodEnd = platform::ToDate(FieldValue(periods, "period_to"));
        double rent = std::fabs(platform::ToDouble(FieldValue(periods, "rent_due")));
        SetField(*detail, "rent", Money(rent));
        rentTotal += rent;
        bool printed = context.InDateRange(periodStart) || context.InDateRange(periodEnd);

        // Receipts from the period's first day (or the day after the period
        // before, when that one reaches into this) up to the end of its last day.
        double lowerDay = DayOf(periodStart);
        if (previousEndDay && *previousEndDay >= lowerDay) lowerDay = *previousEndDay + 1;
        if (lowerDay > platform::kMaxOleDate) {
            // The period before ended on the last day there is and counted
            // every payment up to it: none is left for this one.
            revenues.reset();
        } else {
            sql = "select recordnumber, amount, [date], description from revenues where " +
                  PaymentDays(lowerDay, DayOf(periodEnd)) +
                  " and tenant_code = " + SqlText(FieldValue(periods, "tenant_code")) +
                  " and [revenue group] = " + rentGroup() + " order by [date]";
            DataCreateSet(revenues, sql, engines::dbOpenDynaset, engines::dbOptimistic);
        }

        if (DataEOF(revenues)) {
            SetField(*detail, "DueDate", "");
            SetField(*detail, "due", Money(rentTotal - paidTotal));
            if (printed) Print(report, *detail);
        } else {
            while (!DataEOF(revenues)) {
                fillReceipt(*detail);
                if (printed) Print(report, *detail);
                detail->Clear();
                DataMoveNext(revenues);
            }
        }
        previousEndDay = std::max(previousEndDay.value_or(DayOf(periodEnd)), DayOf(periodEnd));
        detail.reset();
        DataMoveNext(periods);
    }

    // Totals, then the extra charges and their payments with a second footer.
    PrintFooter(report, rentTotal, paidTotal);

    std::string groups = context.ExtraChargesGroups();
    sql =
        "select [date], description, rent_periods_charges.value from rent_periods_charges inner join "
        "split_charges on rent_periods_charges.split_charges_no = split_charges.recordnumber "
        "where tenantcode = " +
        SqlText(Variant(tenantCode())) +
        " union all select [date], 'Payment', amount * -1 from revenues where [revenue group] in " + groups +
        " and [revenue group] <> " + rentGroup() + " and tenant_code = " + SqlText(Variant(tenantCode())) +
        " order by [date]";
    DataCreateSet(periods, sql, engines::dbOpenForwardOnly, engines::dbReadOnly);

    if (!DataEOF(periods)) {
        {
            auto group = report.GetSection(Variant("GroupHeader"));
            group->Clear();
            SetField(*group, "GroupProperty", "Extra Charges");
            Print(report, *group);
        }
        while (!DataEOF(periods)) {
            auto detail = report.GetSection(Variant("detail"));
            detail->Clear();
            SetField(*detail, "DueDate", ShortDate(FieldValue(periods, "date")));
            SetField(*detail, "From", platform::ToText(FieldValue(periods, "description")));
            SetField(*detail, "To", "");
            double value = platform::ToDouble(FieldValue(periods, "value"));
            SetField(*detail, "rent", Money(value));
            rentTotal += value;
            SetField(*detail, "due", Money(rentTotal - paidTotal));
            if (context.InDateRange(platform::ToDate(FieldValue(periods, "date")))) Print(report, *detail);
            detail.reset();
            DataMoveNext(periods);
        }
        PrintFooter(report, rentTotal, paidTotal);
    }

    // Finish: hand the report to the e-mail route, or end it and wait until
    // the engine is done with it (its preview may print meanwhile).
    if (engines::IsEmailOutputMode(report.OutputMode())) {
        report.SetEmailAddress(TextOrEmpty(FieldValue(tenancy, "email")));
        report.SetEmailSubject("Rent Summary");
        report.EndReport();
        return;
    }
    report.EndReport();
    while (!report.Finished()) general::Pause(1);
}

}  // namespace tallyleaf::builder
