// The rent summary end to end, for one tenant with 24, 520 and 4,096 rent
// periods (one receipt each, a few extra charges), to the trace and to PDF.
// Beside the whole run it measures its two parts alone, so the report's own
// overhead stays visible:
//   - SqlAlone: the queries the builder sends, every row and column read;
//   - PdfAlone: the same pages drawn by the engine without the builder.
// Each benchmark reports the time per report (the iteration time) and the
// time per period ("per_period").
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "builder/build_report.h"
#include "builder/extra_charges_groups.h"
#include "component/parameters.h"
#include "general/general_state.h"
#include "general/recordset_operations.h"
#include "general/sql_text.h"
#include "platform/conversions.h"
#include "printwell/report.h"

namespace {

using tallyleaf::platform::FromCivil;
using tallyleaf::platform::Variant;

std::filesystem::path Scratch() {
    auto dir = std::filesystem::temp_directory_path() / "tallyleaf-rent-summary-bench";
    std::filesystem::create_directories(dir);
    return dir;
}

std::string Ole(int year, int month, int day) {
    std::ostringstream s;
    s.precision(17);
    s << FromCivil(year, month, day).value;
    return s.str();
}

// A database holding one tenant "T" with `periods` monthly periods.
std::string DatabaseWithPeriods(int periods) {
    auto path = (Scratch() / ("periods-" + std::to_string(periods) + ".mdb")).string();
    if (std::filesystem::exists(path)) return path;
    std::ifstream schemaFile(std::string(TALLYLEAF_SOURCE_DIR) + "/samples/property-schema.sql");
    std::stringstream sql;
    sql << schemaFile.rdbuf();
    sql << "begin;"
        << "insert into options (Rent_Group) values ('RENT');"
        << "insert into property (code, address1, address2, address3) values ('P', '1 High St', 'Northside', "
           "'Town');"
        << "insert into tenancy (reference, [property code], name, email, bond, [when started], [when "
           "ended]) values "
        << "('T', 'P', 'Ann Lee', 'ann@example.com', 500, " << Ole(1900, 1, 1) << ", 0);"
        << "insert into glcodes (gl_code, description, type, pay_extra_charges) values ('WATER', 'Water', 1, "
           "-1);"
        << "insert into split_charges (recordnumber, tenantcode, description, value) values (1, 'T', "
           "'Water', 30);";
    for (int i = 0; i < periods; ++i) {
        int year = 1900 + i / 12, month = 1 + i % 12;
        int nextYear = month == 12 ? year + 1 : year, nextMonth = month == 12 ? 1 : month + 1;
        std::string from = Ole(year, month, 1);
        std::string to = std::to_string(FromCivil(nextYear, nextMonth, 1).value - 1);
        sql << "insert into rent_periods (tenant_code, period_from, period_to, rent_due) values ('T', "
            << from << ", " << to << ", 1215);"
            << "insert into revenues (tenant_code, [revenue group], amount, [date], description) values "
               "('T', 'RENT', "
            << (i % 5 == 0 ? 1000 : 1215) << ", " << Ole(year, month, 5) << ", 'rent');";
        if (i % 12 == 0)
            sql << "insert into rent_periods_charges (split_charges_no, rent_period_no, [date], value) "
                   "values (1, "
                << i + 1 << ", " << Ole(year, month, 10) << ", 30);";
    }
    sql << "commit;";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

void OpenDatabase(int periods) {
    tallyleaf::general::General().objDatabase =
        tallyleaf::engines::CreateDBEngine()->OpenDatabase(DatabaseWithPeriods(periods), false, false);
}

class BenchContext : public tallyleaf::builder::ReportContext {
public:
    explicit BenchContext(printwell::OutputSettings settings) : settings_(std::move(settings)) {
        params_.SetParam("sTenantCode", Variant("T"));
        params_.SetParam("DateFrom", Variant(FromCivil(1900, 1, 1)));
        params_.SetParam("dateto", Variant(FromCivil(9999, 12, 31)));
    }
    std::shared_ptr<tallyleaf::engines::Report> Report() override {
        if (!report_) report_ = printwell::CreateReport(settings_);
        return report_;
    }
    Variant GetParam(const std::string& name, const Variant& defaultValue) override {
        return params_.GetParam(name, defaultValue);
    }
    bool InDateRange(tallyleaf::platform::Date date) override { return params_.InDateRange(date); }
    std::string ReportLogoFilename() override {
        return std::string(TALLYLEAF_SOURCE_DIR) + "/samples/reportlogo.bmp";
    }

private:
    printwell::OutputSettings settings_;
    tallyleaf::component::Parameters params_;
    std::shared_ptr<tallyleaf::engines::Report> report_;
};

void PerPeriod(benchmark::State& state) {
    state.counters["per_period"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

printwell::OutputSettings TraceSettings() {
    printwell::OutputSettings settings;
    settings.mode = printwell::modes::kTraceFile;
    settings.tracePath = "/dev/null";
    return settings;
}

printwell::OutputSettings PdfSettings() {
    printwell::OutputSettings settings;
    settings.mode = printwell::modes::kPdfFile;
    settings.pdfPath = (Scratch() / "rent-summary.pdf").string();
    return settings;
}

void RunReports(benchmark::State& state, const printwell::OutputSettings& settings) {
    OpenDatabase(static_cast<int>(state.range(0)));
    BenchContext context(settings);
    const std::string definition = std::string(TALLYLEAF_SOURCE_DIR) + "/samples/RentSummary.rdn";
    for (auto _ : state) tallyleaf::builder::BuildReport(context, definition);
    PerPeriod(state);
}

void BM_RentSummaryToTrace(benchmark::State& state) { RunReports(state, TraceSettings()); }
void BM_RentSummaryToPdf(benchmark::State& state) { RunReports(state, PdfSettings()); }

// Every query of one run, with every column the builder reads.
void BM_SqlAlone(benchmark::State& state) {
    using namespace tallyleaf::general;
    OpenDatabase(static_cast<int>(state.range(0)));
    auto walk = [](const std::string& text, std::int16_t type, std::int16_t lock,
                   std::initializer_list<const char*> columns) {
        RecordsetRef rs;
        std::string sql = text;
        DataCreateSet(rs, sql, type, lock);
        while (!DataEOF(rs)) {
            for (const char* column : columns) benchmark::DoNotOptimize(FieldValue(rs, column));
            DataMoveNext(rs);
        }
    };
    for (auto _ : state) {
        walk("select * from options", 8, 4, {"Rent_Group"});
        walk(
            "select email, bond, [when started], [when ended], name, property.address1, property.address3, "
            "property.address2 from tenancy inner join property on tenancy.[property code] = property.code "
            "where reference = 'T'",
            8, 4, {"name", "address1", "address2", "address3", "when started", "when ended", "email"});
        RecordsetRef periods;
        std::string sql = "select * from rent_periods where tenant_code = 'T' order by period_from";
        DataCreateSet(periods, sql, 8, 4);
        bool first = true;
        while (!DataEOF(periods)) {
            double from = tallyleaf::platform::ToDate(FieldValue(periods, "period_from")).value;
            double to = tallyleaf::platform::ToDate(FieldValue(periods, "period_to")).value;
            benchmark::DoNotOptimize(FieldValue(periods, "rent_due"));
            if (first) {
                walk("select recordnumber, amount, [date] from revenues where [date] < " +
                         SqlDate(Variant(tallyleaf::platform::Date{from})) +
                         " and tenant_code = 'T' and [revenue group] = 'RENT' order by [date]",
                     2, 3, {"recordnumber", "amount", "date"});
                first = false;
            }
            walk("select recordnumber, amount, [date], description from revenues where [date] >= " +
                     SqlDate(Variant(tallyleaf::platform::Date{from})) + " and [date] < " +
                     SqlDate(Variant(tallyleaf::platform::Date{to + 1})) +
                     " and tenant_code = 'T' and [revenue group] = 'RENT' order by [date]",
                 2, 3, {"recordnumber", "amount", "date"});
            DataMoveNext(periods);
        }
        std::string groups = tallyleaf::builder::ExtraChargesGroups();
        walk(
            "select [date], description, rent_periods_charges.value from rent_periods_charges inner join "
            "split_charges on rent_periods_charges.split_charges_no = split_charges.recordnumber where "
            "tenantcode "
            "= 'T' union all select [date], 'Payment', amount * -1 from revenues where [revenue group] in " +
                groups + " and [revenue group] <> 'RENT' and tenant_code = 'T' order by [date]",
            8, 4, {"date", "description", "value"});
    }
    PerPeriod(state);
}

// The same pages without the builder: header, page header, one line per
// period, the footer, written to PDF.
void BM_PdfAlone(benchmark::State& state) {
    const auto periods = state.range(0);
    auto report = printwell::CreateReport(PdfSettings());
    const std::string definition = std::string(TALLYLEAF_SOURCE_DIR) + "/samples/RentSummary.rdn";
    auto set = [](tallyleaf::engines::ReportSection& section, const char* field, const char* text) {
        section.GetField(Variant(field))->SetText(text);
    };
    for (auto _ : state) {
        report->LoadDefinition(definition);
        auto header = report->GetSection(Variant("Header"));
        set(*header, "Name", "Ann Lee");
        set(*header, "Address1", "1 High St");
        set(*header, "period", "01/01/1900");
        report->PrintSection(header->Name());
        report->PrintSection("PageHeader");
        auto detail = report->GetSection(Variant("detail"));
        for (int64_t i = 0; i < periods; ++i) {
            detail->Clear();
            set(*detail, "From", "01/01/2026");
            set(*detail, "To", "01/31/2026");
            set(*detail, "rent", "1215.00");
            set(*detail, "DueDate", "100015");
            set(*detail, "paid", "1215.00");
            set(*detail, "paydate", "01/05/2026");
            set(*detail, "due", "0.00");
            report->PrintSection(detail->Name());
        }
        auto footer = report->GetSection(Variant("footer"));
        set(*footer, "totalrent", "1000.00");
        report->PrintSection(footer->Name());
        report->EndReport();
    }
    PerPeriod(state);
}

constexpr int64_t kPeriodCounts[] = {24, 520, 4096};

void Periods(benchmark::internal::Benchmark* b) {
    for (auto n : kPeriodCounts) b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RentSummaryToTrace)->Apply(Periods);
BENCHMARK(BM_RentSummaryToPdf)->Apply(Periods);
BENCHMARK(BM_SqlAlone)->Apply(Periods);
BENCHMARK(BM_PdfAlone)->Apply(Periods);

}  // namespace
