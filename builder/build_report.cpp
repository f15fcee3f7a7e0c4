// BuildReport, in the order a run goes, each phase a function of its own:
// setup (the definition, the options record, the tenant), the tenant
// header, the rent periods with their receipts, the totals, the extra
// charges with their second footer, and the finish.
//
// Amounts print with the money format, dates in the short date form; a Null
// where a date, an amount or a record number is needed cannot be converted
// and ends the run with that error. Every total counts every line found, also
// the lines the date range leaves out of the printout.
#include "builder/build_report.h"

#include <cmath>
#include <optional>

#include "builder/extra_charges_groups.h"
#include "builder/money_format.h"
#include "general/pause.h"
#include "general/recordset_operations.h"
#include "general/sql_text.h"
#include "platform/conversions.h"
#include "platform/error.h"
#include "platform/message_box.h"
#include "platform/ole_date.h"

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

// What every line adds to; the balance is what is still due.
struct RunningTotals {
    double rent = 0;
    double paid = 0;
    double Balance() const { return rent - paid; }
};

// One run: the engine and the instance's context, the record sets the run
// opens (a query that fails leaves its variable as it was), and the totals.
struct Run {
    engines::Report& report;
    ReportContext& context;
    RecordsetRef options;
    RecordsetRef tenancy;
    RecordsetRef periods;  // the rent periods, then the extra charges
    RecordsetRef revenues;
    RunningTotals totals;

    std::string TenantCode() const { return platform::ToText(context.GetParam("sTenantCode", Variant(""))); }
    // The rent receipts' revenue group, read from the options record where
    // it is used.
    std::string RentGroup() const { return SqlText(FieldValue(options, "Rent_Group")); }
};

void Refuse(engines::Report& report, const char* message) {
    platform::MessageBox(message);
    report.SetCancelled(true);
    report.EndReport();
}

// Setup: the definition, the options record, the tenant. False when the run
// was refused (no tenant, or one the database does not hold).
bool SetUp(Run& run, const std::string& definitionPath) {
    run.report.LoadDefinition(definitionPath);

    std::string sql = "select * from options";
    DataCreateSet(run.options, sql, engines::dbOpenForwardOnly, engines::dbReadOnly);

    if (run.TenantCode().empty()) {
        Refuse(run.report, "A tenant selection is required.");
        return false;
    }

    sql =
        "select email, bond, [when started], [when ended], name, property.address1, property.address3, "
        "property.address2 from tenancy inner join property on tenancy.[property code] = property.code "
        "where reference = " +
        SqlText(Variant(run.TenantCode()));
    DataCreateSet(run.tenancy, sql, engines::dbOpenForwardOnly, engines::dbReadOnly);
    if (general::DataIsEmpty(run.tenancy)) {
        Refuse(run.report, "Cant find tenant record.");
        return false;
    }
    return true;
}

// The tenant header, then the page header.
void PrintTenantHeader(Run& run) {
    {
        auto header = run.report.GetSection(Variant("Header"));
        SetField(*header, "reportlogo", run.context.ReportLogoFilename());
        SetField(*header, "Name", TextOrEmpty(FieldValue(run.tenancy, "name")));
        SetField(*header, "Address1", TextOrEmpty(FieldValue(run.tenancy, "address1")));
        SetField(*header, "Address2", TextOrEmpty(FieldValue(run.tenancy, "address2")));
        SetField(*header, "Address3", TextOrEmpty(FieldValue(run.tenancy, "address3")));
        // A tenancy still running ends on the zero date (or has no end at all):
        // its period is the start date alone.
        Variant ended = FieldValue(run.tenancy, "when ended");
        std::string period = ShortDate(FieldValue(run.tenancy, "when started"));
        if (!ended.isNull() && platform::ToCivil(platform::ToDate(ended)).year >= 1900)
            period += " to " + ShortDate(ended);
        SetField(*header, "period", period);
        Print(run.report, *header);
    }
    run.report.PrintSection("PageHeader");
}

// A receipt line: its number, amount and date, and the balance after it.
void FillReceipt(Run& run, engines::ReportSection& detail) {
    SetField(detail, "DueDate", platform::ToText(FieldValue(run.revenues, "recordnumber")));
    double amount = platform::ToDouble(FieldValue(run.revenues, "amount"));
    SetField(detail, "paid", Money(amount));
    SetField(detail, "paydate", ShortDate(FieldValue(run.revenues, "date")));
    run.totals.paid += amount;
    SetField(detail, "due", Money(run.totals.Balance()));
}

// Receipts dated before the first period, each printed by its own date.
void PrintReceiptsBeforeFirstPeriod(Run& run, engines::ReportSection& detail) {
    std::string sql = "select recordnumber, amount, [date] from revenues where [date] < " +
                      SqlDay(DayOf(platform::ToDate(FieldValue(run.periods, "period_from")))) +
                      " and tenant_code = " + SqlText(FieldValue(run.periods, "tenant_code")) +
                      " and [revenue group] = " + run.RentGroup() + " order by [date]";
    DataCreateSet(run.revenues, sql, engines::dbOpenDynaset, engines::dbOptimistic);
    while (!DataEOF(run.revenues)) {
        detail.Clear();
        FillReceipt(run, detail);
        if (run.context.InDateRange(platform::ToDate(FieldValue(run.revenues, "date"))))
            Print(run.report, detail);
        detail.Clear();
        DataMoveNext(run.revenues);
    }
}

// Every rent period in date order, each with the receipts paid in it; the
// lines of a period outside the date range count but do not print.
void PrintRentPeriods(Run& run) {
    std::string sql = "select * from rent_periods where tenant_code = " + SqlText(Variant(run.TenantCode())) +
                      " order by period_from";
    DataCreateSet(run.periods, sql, engines::dbOpenForwardOnly, engines::dbReadOnly);

    bool firstPeriod = true;
    // The end of the period before, so a receipt on a day two periods share
    // is counted once, in the earlier period.
    std::optional<double> previousEndDay;
    while (!DataEOF(run.periods)) {
        auto detail = run.report.GetSection(Variant("detail"));

        if (firstPeriod) {
            PrintReceiptsBeforeFirstPeriod(run, *detail);
            firstPeriod = false;
        }

        detail->Clear();
        SetField(*detail, "From", ShortDate(FieldValue(run.periods, "period_from")));
        SetField(*detail, "To", ShortDate(FieldValue(run.periods, "period_to")));
        platform::Date periodStart = platform::ToDate(FieldValue(run.periods, "period_from"));
        platform::Date periodEnd = platform::ToDate(FieldValue(run.periods, "period_to"));
        double rent = std::fabs(platform::ToDouble(FieldValue(run.periods, "rent_due")));
        SetField(*detail, "rent", Money(rent));
        run.totals.rent += rent;
        bool printed = run.context.InDateRange(periodStart) || run.context.InDateRange(periodEnd);

        // Receipts from the period's first day (or the day after the period
        // before, when that one reaches into this) up to the end of its last day.
        double lowerDay = DayOf(periodStart);
        if (previousEndDay && *previousEndDay >= lowerDay) lowerDay = *previousEndDay + 1;
        if (lowerDay > platform::kMaxOleDate) {
            // The period before ended on the last day there is and counted
            // every payment up to it: none is left for this one.
            run.revenues.reset();
        } else {
            sql = "select recordnumber, amount, [date], description from revenues where " +
                  PaymentDays(lowerDay, DayOf(periodEnd)) +
                  " and tenant_code = " + SqlText(FieldValue(run.periods, "tenant_code")) +
                  " and [revenue group] = " + run.RentGroup() + " order by [date]";
            DataCreateSet(run.revenues, sql, engines::dbOpenDynaset, engines::dbOptimistic);
        }

        if (DataEOF(run.revenues)) {
            SetField(*detail, "DueDate", "");
            SetField(*detail, "due", Money(run.totals.Balance()));
            if (printed) Print(run.report, *detail);
        } else {
            while (!DataEOF(run.revenues)) {
                FillReceipt(run, *detail);
                if (printed) Print(run.report, *detail);
                detail->Clear();
                DataMoveNext(run.revenues);
            }
        }
        previousEndDay = std::max(previousEndDay.value_or(DayOf(periodEnd)), DayOf(periodEnd));
        detail.reset();
        DataMoveNext(run.periods);
    }
}

// The totals so far: rent, paid and the balance.
void PrintFooter(engines::Report& report, const RunningTotals& totals) {
    auto footer = report.GetSection(Variant("footer"));
    footer->Clear();
    SetField(*footer, "totalrent", Money(totals.rent));
    SetField(*footer, "totalpaid", Money(totals.paid));
    SetField(*footer, "total", Money(totals.Balance()));
    Print(report, *footer);
}

// The extra charges and the payments made towards them, under their group
// header and with a second footer; nothing when there are none.
void PrintExtraCharges(Run& run) {
    std::string groups = ExtraChargesGroups();
    std::string sql =
        "select [date], description, rent_periods_charges.value from rent_periods_charges inner join "
        "split_charges on rent_periods_charges.split_charges_no = split_charges.recordnumber "
        "where tenantcode = " +
        SqlText(Variant(run.TenantCode())) +
        " union all select [date], 'Payment', amount * -1 from revenues where [revenue group] in " + groups +
        " and [revenue group] <> " + run.RentGroup() +
        " and tenant_code = " + SqlText(Variant(run.TenantCode())) + " order by [date]";
    DataCreateSet(run.periods, sql, engines::dbOpenForwardOnly, engines::dbReadOnly);

    if (DataEOF(run.periods)) return;
    {
        auto group = run.report.GetSection(Variant("GroupHeader"));
        group->Clear();
        SetField(*group, "GroupProperty", "Extra Charges");
        Print(run.report, *group);
    }
    while (!DataEOF(run.periods)) {
        auto detail = run.report.GetSection(Variant("detail"));
        detail->Clear();
        SetField(*detail, "DueDate", ShortDate(FieldValue(run.periods, "date")));
        SetField(*detail, "From", platform::ToText(FieldValue(run.periods, "description")));
        SetField(*detail, "To", "");
        double value = platform::ToDouble(FieldValue(run.periods, "value"));
        SetField(*detail, "rent", Money(value));
        run.totals.rent += value;
        SetField(*detail, "due", Money(run.totals.Balance()));
        if (run.context.InDateRange(platform::ToDate(FieldValue(run.periods, "date"))))
            Print(run.report, *detail);
        detail.reset();
        DataMoveNext(run.periods);
    }
    PrintFooter(run.report, run.totals);
}

// Finish: hand the report to the e-mail route, or end it and wait until
// the engine is done with it (its preview may print meanwhile).
void Finish(Run& run) {
    engines::Report& report = run.report;
    if (engines::IsEmailOutputMode(report.OutputMode())) {
        report.SetEmailAddress(TextOrEmpty(FieldValue(run.tenancy, "email")));
        report.SetEmailSubject("Rent Summary");
        report.EndReport();
        return;
    }
    report.EndReport();
    while (!report.Finished()) general::Pause(1);
}

}  // namespace

void BuildReport(ReportContext& context, const std::string& definitionPath) {
    std::shared_ptr<engines::Report> objReport = context.Report();
    if (!objReport) throw platform::Error::Runtime(platform::errors::kObjectRequired);
    Run run{*objReport, context, {}, {}, {}, {}, {}};

    if (!SetUp(run, definitionPath)) return;
    PrintTenantHeader(run);
    if (run.report.Cancelled()) return;
    PrintRentPeriods(run);
    PrintFooter(run.report, run.totals);
    PrintExtraCharges(run);
    Finish(run);
}

}  // namespace tallyleaf::builder
