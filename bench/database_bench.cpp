// The rent summary's query pattern on the sample database: for one tenant,
// the periods query, the payments before the first period, then one
// payments query per period, each walked and read as the report reads it.
// Run for tenants with 24, 520 and 4,096 periods; "per_period" is the time
// per period, which stays flat when the indexes serve every query.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engines/database.h"
#include "host/sample_database.h"
#include "jetdb/sqlite_handles.h"
#include "platform/conversions.h"

namespace {

using namespace tallyleaf;

// The sample database, with three tenants of 24, 520 and 4,096 weekly
// periods added to its thousand; made once, removed at exit.
class BenchDatabase {
public:
    // The order matters: the sample file is written first, AddTenants then extends it over a
    // SQLite connection of its own, and only after that does the engine open it, so the engine
    // starts on the finished data.
    BenchDatabase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "jetdb-bench-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so `pattern` holds the real folder name only
        // after this call.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        path_ = (folder_ / "property.mdb").string();
        host::WriteSampleDatabase(path_, {.tenants = 1000, .years = 3, .seed = 1});
        AddTenants();
        database_ = engines::CreateDBEngine()->OpenDatabase(path_, false, false);
    }
    ~BenchDatabase() {
        // Members are destroyed only after this body has run, so the database is let go here,
        // before its folder is deleted. The error_code overload keeps a failed removal from
        // throwing out of the destructor.
        database_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    engines::Database& Database() { return *database_; }

private:
    void AddTenants() {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        jetdb::ConnectionHandle db(raw);
        // One transaction around all 4,640 periods and 5,800 receipts; otherwise SQLite would
        // commit every insert on its own.
        sqlite3_exec(db.get(), "begin", nullptr, nullptr, nullptr);
        sqlite3_stmt* period = nullptr;
        sqlite3_stmt* receipt = nullptr;
        sqlite3_prepare_v2(
            db.get(),
            "insert into rent_periods (tenant_code, period_from, period_to, rent_due) values (?, ?, ?, 150)",
            -1, &period, nullptr);
        sqlite3_prepare_v2(db.get(),
                           "insert into revenues (tenant_code, [revenue group], amount, date, description) "
                           "values (?, 'RENT', ?, ?, 'Bank transfer')",
                           -1, &receipt, nullptr);
        // Declared after `db` and so destroyed before it: SQLite wants statements finalized before
        // their connection closes.
        jetdb::StatementHandle periodStatement(period), receiptStatement(receipt);
        for (int periods : {24, 520, 4096}) {
            std::string code = fmt::format("BENCH{}", periods);
            // Counts back so that the last period ends on 31 December 2026. With 24 periods the
            // start is 167 days earlier, 17 July 2026, and the last one runs from 25 to 31
            // December.
            double start = platform::FromCivil(2026, 12, 31).value - 7.0 * periods + 1;
            for (int n = 0; n < periods; ++n) {
                double from = start + 7.0 * n;
                sqlite3_bind_text(period, 1, code.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_double(period, 2, from);
                // The end date is inclusive: seven days from `from` to `from + 6`, with the next
                // period starting the day after.
                sqlite3_bind_double(period, 3, from + 6);
                sqlite3_step(period);
                // A stepped statement must be reset before it can be bound again.
                sqlite3_reset(period);
                // Mostly one receipt a period, every fourth one in two parts.
                for (int part = 0; part < (n % 4 == 3 ? 2 : 1); ++part) {
                    sqlite3_bind_text(receipt, 1, code.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_double(receipt, 2, n % 4 == 3 ? 75.0 : 150.0);
                    // Receipts fall at noon, 1.5 days into the period and, for a second part, 4.5
                    // days, so both stay inside its week. Two parts of 75 make up the rent of 150.
                    sqlite3_bind_double(receipt, 3, from + 1 + 3 * part + 0.5);
                    sqlite3_step(receipt);
                    sqlite3_reset(receipt);
                }
            }
        }
        // The statistics from analyze let SQLite's planner choose indexes by the real row counts.
        sqlite3_exec(db.get(), "commit; analyze", nullptr, nullptr, nullptr);
    }

    std::filesystem::path folder_;
    std::string path_;
    std::shared_ptr<engines::Database> database_;
};

// Built on the first call and shared by all three sizes; the benchmark calls it ahead of its timed
// loop, so the set-up is not measured.
BenchDatabase& Database() {
    static BenchDatabase database;
    return database;
}

// Writes a date as a #month/day/year# literal, such as #07/17/2026#; a time of day is dropped.
std::string SqlDate(const platform::Variant& date) {
    return "#" + platform::Format(date, "mm/dd/yyyy") + "#";
}

void BM_RentSummaryQueries(benchmark::State& state) {
    auto& db = Database().Database();
    // Must match the codes made in AddTenants, quotes added for the SQL: 'BENCH24'.
    const std::string tenant = fmt::format("'BENCH{}'", state.range(0));
    std::int64_t periodsRead = 0;
    double paid = 0;
    for (auto _ : state) {
        auto periods = db.OpenRecordset(
            "select * from rent_periods where tenant_code = " + tenant + " order by period_from",
            engines::dbOpenForwardOnly, std::nullopt, engines::dbReadOnly);
        auto& fields = periods->GetFields();
        // Fetched once and read again after each MoveNext, giving the current row's dates.
        auto from = fields.Item("period_from"), to = fields.Item("period_to");
        bool first = true;
        for (; !periods->EOF_(); periods->MoveNext()) {
            platform::Variant start = from->Value();
            std::string lower = SqlDate(start);
            // Runs once per iteration, on the first period. AddTenants puts no receipt before that
            // period, so this measures a lookup that finds none of its rows.
            if (first) {
                auto before = db.OpenRecordset(
                    "select recordnumber, amount, date from revenues where date < " + lower +
                        " and tenant_code = " + tenant + " and [revenue group] = 'RENT' order by date",
                    engines::dbOpenDynaset, std::nullopt, engines::dbOptimistic);
                for (; !before->EOF_(); before->MoveNext())
                    paid += before->GetFields().Item("amount")->Value().asDouble();
                first = false;
            }
            // The upper bound is the day after the period, exclusive, so that a payment at noon on
            // the last day still counts. For 17 to 23 July the query asks for dates below
            // #07/24/2026#.
            platform::Variant dayAfter = platform::Date{to->Value().asDate().value + 1};
            auto payments = db.OpenRecordset(
                "select recordnumber, amount, date, description from revenues where [date] >= " + lower +
                    " and [date] < " + SqlDate(dayAfter) + " and tenant_code = " + tenant +
                    " and [revenue group] = 'RENT' order by date",
                engines::dbOpenDynaset, std::nullopt, engines::dbOptimistic);
            for (; !payments->EOF_(); payments->MoveNext()) {
                auto& f = payments->GetFields();
                paid += f.Item("amount")->Value().asDouble();
                benchmark::DoNotOptimize(f.Item("recordnumber")->Value());
                benchmark::DoNotOptimize(f.Item("date")->Value());
            }
            ++periodsRead;
        }
    }
    benchmark::DoNotOptimize(paid);
    // A tenant with missing rows would finish early and look fast, so the run is reported as an
    // error instead.
    if (periodsRead != state.range(0) * static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("the tenant's periods were not all read");
    // Periods times iterations over the measured time, inverted to time per period: 520 periods
    // read 10 times in 0.52 s give 0.1 ms.
    state.counters["per_period"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Each size needs a tenant with that many periods in AddTenants.
BENCHMARK(BM_RentSummaryQueries)->Arg(24)->Arg(520)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
