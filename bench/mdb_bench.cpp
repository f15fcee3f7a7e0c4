// The Jet reader's costs on Debian's real Jet files and on synthetic tables:
//   BM_OpenJetFile        opening: starting the file's reader process, which
//                         reads the header and the catalog (no table)
//   BM_OpenAndQuery       opening, then one query, which copies its table
//   BM_CopyJetTable       copying one table of the file into SQLite, from the
//                         reader already running
//   BM_WriteTable/N       the SQLite side of a copy for N synthetic rows of
//                         the same columns; its fitted complexity shows the
//                         copy is linear in rows
//   BM_SqliteQuery/N      the same query on a SQLite property file of N rows,
//                         for comparison with a copied table
// The Jet files are fetched into the build folder by scripts/fetch-jet-samples
// when missing, as for the tests.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engines/database.h"
#include "jetdb/jet_file.h"
#include "jetdb/sqlite_handles.h"
#include "jetdb/table_writer.h"

namespace {

using namespace tallyleaf;

const char* const kFiles[] = {"Monitor.mdb", "testodbc.mdb"};
const char* const kTables[] = {"Monitor_Authenticate", "FPdev"};

std::string Sample(const char* name) {
    static bool fetched = [] {
        std::string command = fmt::format("bash '{}/scripts/fetch-jet-samples' '{}' >&2",
                                          TALLYLEAF_SOURCE_DIR, TALLYLEAF_JET_SAMPLES_DIR);
        return std::system(command.c_str()) == 0;
    }();
    std::string path = fmt::format("{}/{}", TALLYLEAF_JET_SAMPLES_DIR, name);
    if (!fetched || !std::filesystem::exists(path)) {
        std::cerr << "mdb_bench: " << path << " is missing and could not be fetched.\n";
        std::exit(1);
    }
    return path;
}

jetdb::ConnectionHandle MemoryDatabase() {
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    return jetdb::ConnectionHandle(raw);
}

void BM_OpenJetFile(benchmark::State& state) {
    std::string path = Sample(kFiles[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(jetdb::JetFile::Open(path));
    state.SetLabel(kFiles[state.range(0)]);
}
BENCHMARK(BM_OpenJetFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_OpenAndQuery(benchmark::State& state) {
    std::string path = Sample(kFiles[state.range(0)]);
    std::string sql = state.range(0) == 0
                          ? "select * from Monitor_Authenticate where LastVisit >= #06/17/2000#"
                          : "select * from FPdev where UserName like 'J%' order by id";
    auto engine = engines::CreateDBEngine();
    for (auto _ : state) {
        auto db = engine->OpenDatabase(path, false, false);
        auto rs = db->OpenRecordset(sql, engines::dbOpenForwardOnly, std::nullopt, engines::dbReadOnly);
        benchmark::DoNotOptimize(rs->EOF_());
    }
    state.SetLabel(kFiles[state.range(0)]);
}
BENCHMARK(BM_OpenAndQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CopyJetTable(benchmark::State& state) {
    auto jet = jetdb::JetFile::Open(Sample(kFiles[state.range(0)]));
    size_t rows = 0;
    for (auto _ : state) {
        auto db = MemoryDatabase();
        rows = jet->CopyTable(db.get(), kTables[state.range(0)]).value_or(0);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetLabel(kTables[state.range(0)]);
}
BENCHMARK(BM_CopyJetTable)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Columns like Monitor_Authenticate's: Long, Numeric, Text, Yes/No, Date.
const std::vector<jetdb::ColumnSpec> kColumns = {
    {"ID", "INTEGER"},
    {"LineNumber", "NUMERIC"},
    {"EMail_Address", "TEXT COLLATE NOCASE"},
    {"Graph_Day", "BIT NOT NULL"},
    {"LastVisit", "DATETIME"},
    {"Comment", "TEXT COLLATE NOCASE"},
};

void WriteRows(sqlite3* db, std::int64_t rows) {
    jetdb::TableWriter writer(db, "Monitor_Authenticate", kColumns);
    for (std::int64_t n = 0; n < rows; ++n) {
        writer.Integer(0, n);
        writer.Integer(1, 1234567890 + n);
        writer.Text(2, "nobody@sunnyline.co.za");
        writer.Integer(3, n % 3 == 0 ? 0 : -1);
        writer.Real(4, 36694.858611111 + static_cast<double>(n) / 96);
        if (n % 5 == 0)
            writer.Null(5);
        else
            writer.Text(5, "Example Circuit Added For Monitor Example To Potential New Clients");
        writer.EndRow();
    }
    writer.Finish();
}

void BM_WriteTable(benchmark::State& state) {
    for (auto _ : state) {
        auto db = MemoryDatabase();
        WriteRows(db.get(), state.range(0));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteTable)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A SQLite property file of N rows, opened and queried as a Jet file is.
void BM_SqliteQuery(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mdb-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    std::string path = pattern + "/property.mdb";
    {
        sqlite3* raw = nullptr;
        sqlite3_open(path.c_str(), &raw);
        jetdb::ConnectionHandle db(raw);
        WriteRows(db.get(), state.range(0));
    }
    auto engine = engines::CreateDBEngine();
    for (auto _ : state) {
        auto db = engine->OpenDatabase(path, false, false);
        auto rs = db->OpenRecordset(
            "select count(*) as n from Monitor_Authenticate where LastVisit >= #06/17/2000#",
            engines::dbOpenForwardOnly, std::nullopt, engines::dbReadOnly);
        benchmark::DoNotOptimize(rs->EOF_());
    }
    state.SetComplexityN(state.range(0));
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_SqliteQuery)->RangeMultiplier(16)->Range(1 << 10, 1 << 18)->Unit(benchmark::kMillisecond);

}  // namespace
