// The batch print as a whole process: `tallyleaf print RentSummary
// --all-tenants` over a generated database of tenants with 24 monthly rent
// periods each (a receipt in every period, a few extra charges), to PDF and
// to trace, with one job and with one job per core. The time is the
// command's wall-clock time; the counters give statements per second, per
// second and job, the CPU time per statement and the command's peak memory
// (ru_utime, ru_stime and ru_maxrss of the child).
// Runs at 1,000 and 10,000 tenants show whether memory stays flat as the
// tenant count grows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/conversions.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tallyleaf::platform::FromCivil;

fs::path Scratch() {
    auto dir = fs::temp_directory_path() / "tallyleaf-batch-bench";
    fs::create_directories(dir);
    return dir;
}

void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string error = message ? message : "unknown";
        sqlite3_free(message);
        throw std::runtime_error("bench database: " + error);
    }
}

// tenants T00001... with a property each, 24 monthly periods from January
// 2025, one receipt per period (every fifth one short), and a water charge
// with one payment towards it. Built once per tenant count and kept.
fs::path DatabaseFolder(int tenants) {
    const fs::path folder = Scratch() / ("tenants-" + std::to_string(tenants));
    const fs::path file = folder / "property.mdb";
    if (fs::exists(file)) return folder;
    fs::create_directories(folder);
    const fs::path building = folder / "property.mdb.building";
    fs::remove(building);
    sqlite3* raw = nullptr;
    if (sqlite3_open(building.c_str(), &raw) != SQLITE_OK)
        throw std::runtime_error("cannot create " + building.string());
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    std::ifstream schema(std::string(TALLYLEAF_SOURCE_DIR) + "/samples/property-schema.sql");
    std::stringstream text;
    text << schema.rdbuf();
    Exec(db.get(), text.str());
    const double start = FromCivil(2025, 1, 1).value;
    std::ostringstream sql;
    sql.precision(17);
    sql << "begin;"
        << "insert into options (Rent_Group) values ('RENT');"
        << "insert into glcodes values ('RENT', 'Rent', 0, 0), ('WATER', 'Water rates', 1, -1);"
        << "create temp table n (i integer primary key);"
        << "with recursive c(i) as (select 1 union all select i + 1 from c where i < " << tenants
        << ") insert into n select i from c;"
        << "create temp table m (k integer primary key, first real, last real);";
    for (int k = 0; k < 24; ++k) {
        const int year = 2025 + k / 12, month = 1 + k % 12;
        const int nextYear = month == 12 ? year + 1 : year, nextMonth = month == 12 ? 1 : month + 1;
        sql << "insert into m values (" << k << ", " << FromCivil(year, month, 1).value << ", "
            << FromCivil(nextYear, nextMonth, 1).value - 1 << ");";
    }
    sql << "insert into property select printf('P%05d', i), i || ' High Street', 'Clifton', 'Bristol' from n;"
        << "insert into tenancy select printf('T%05d', i), printf('P%05d', i), 'Tenant ' || i, "
        << "printf('t%05d@example.com', i), 500, " << start << ", 0 from n;"
        << "insert into rent_periods (tenant_code, period_from, period_to, rent_due) "
        << "select printf('T%05d', i), first, last, 650 from n, m order by i, k;"
        << "insert into revenues (tenant_code, [revenue group], amount, date, description) "
        << "select printf('T%05d', i), 'RENT', case when k % 5 = 4 then 600 else 650 end, first + 4, "
        << "'Standing order' from n, m order by i, k;"
        << "insert into split_charges (recordnumber, tenantcode, description, value) "
        << "select i, printf('T%05d', i), 'Water rates', 120 from n;"
        << "insert into rent_periods_charges (split_charges_no, rent_period_no, date, value) "
        << "select i, (i - 1) * 24 + 3, " << start + 70 << ", 120 from n;"
        << "insert into revenues (tenant_code, [revenue group], amount, date, description) "
        << "select printf('T%05d', i), 'WATER', 60, " << start + 100 << ", 'Water' from n;"
        << "commit;";
    Exec(db.get(), sql.str());
    db.reset();
    fs::rename(building, file);
    return folder;
}

struct ProcessRun {
    int status = -1;
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the command
    long maxRssKb = 0;
};

ProcessRun RunTallyleaf(const std::vector<std::string>& args, const fs::path& folder) {
    const std::string registry = (folder / "registry.reg").string();
    std::ofstream(registry)
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\r\n\"apppath\"=\""
        << folder.string() << "\"\r\n";
    std::vector<std::string> environment{"LC_ALL=C", "TALLYLEAF_REGISTRY=" + registry,
                                         "TALLYLEAF_USER_REGISTRY=" + (folder / "user.reg").string()};
    std::vector<char*> envp, argv;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> command{std::string(TALLYLEAF_BINARY_DIR) + "/tallyleaf"};
    command.insert(command.end(), args.begin(), args.end());
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    ProcessRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    rusage usage{};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxRssKb = usage.ru_maxrss;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return run;
}

int Cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// range(0): tenants; range(1): jobs (0 = one per core); `kind`: pdf or trace.
void BatchPrint(benchmark::State& state, const char* kind) {
    const int tenants = static_cast<int>(state.range(0));
    const int jobs = state.range(1) == 0 ? Cores() : static_cast<int>(state.range(1));
    const fs::path folder = DatabaseFolder(tenants);
    const fs::path out = folder / (std::string("out-") + kind);
    ProcessRun run;
    for (auto _ : state) {
        fs::remove_all(out);
        run = RunTallyleaf(
            {"print", "RentSummary", "--all-tenants", "--from", "2025-01-01", "--to", "2026-12-31", "--jobs",
             std::to_string(jobs), "--output", std::string(kind) + "-dir:" + out.string()},
            folder);
        if (run.status != 0) {
            state.SkipWithError(("tallyleaf failed; see " + (folder / "stderr.txt").string()).c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    const double rate = tenants / run.seconds;
    state.counters["jobs"] = jobs;
    state.counters["statements_per_s"] = rate;
    state.counters["per_s_per_job"] = rate / jobs;
    state.counters["peak_rss_MB"] = static_cast<double>(run.maxRssKb) / 1024.0;
    // CPU time per statement depends far less than the rate on what else
    // the machine is running.
    state.counters["cpu_ms_per_statement"] = run.cpuSeconds * 1000.0 / tenants;
    fs::remove_all(out);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int tenants : {1000, 10000})
        for (int jobs : {1, 0}) b->Args({tenants, jobs});
    b->ArgNames({"tenants", "jobs"})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}

// The scaling of --jobs N against N independent single-job processes over
// the same tenants, reported as a ratio, belongs here, beside the runs it
// compares.

BENCHMARK_CAPTURE(BatchPrint, Pdf, "pdf")->Apply(Sizes);
BENCHMARK_CAPTURE(BatchPrint, Trace, "trace")->Apply(Sizes);

}  // namespace
