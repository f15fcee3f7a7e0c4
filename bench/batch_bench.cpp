// The batch print as a whole process: `tallyleaf print RentSummary
// --all-tenants` over a generated database of tenants with 24 monthly rent
// periods each (a receipt in every period, a few extra charges), to PDF and
// to trace, with one job and with one job per core. The time is the
// command's wall-clock time; the counters give statements per second, per
// second and job, the CPU time per statement (ru_utime and ru_stime of the
// command and every process it waited for) and the memory: the largest
// resident set of any one of its processes, and the peak of their
// proportional set sizes added up (sampled every 20 ms), which counts the
// pages that processes share once.
// Runs at 1,000 and 10,000 tenants show whether memory stays flat as the
// tenant count grows.
//
// The baseline of --jobs N is N independent single-job processes over the
// same tenants (--jobs 1 --shard K/N for K = 1..N, all started at once into
// one folder). BatchScaling runs --jobs 1, --jobs N and the N independent
// processes one after the other, in one benchmark run, and reports the
// scaling as ratios: the throughput of --jobs N over that of the N
// processes, and its CPU time per statement over that of one job.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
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
    double cpuSeconds = 0;  // user and system time of the commands and what they waited for
    long maxRssKb = 0;      // the largest resident set of any one process
    long peakPssKb = 0;     // the peak of all their proportional set sizes together
};

// Samples the proportional set size of a group of processes and all their
// descendants, added up, and keeps the peak.
class TreeMemorySampler {
public:
    explicit TreeMemorySampler(std::vector<pid_t> roots)
        : roots_(std::move(roots)), thread_([this] { Run(); }) {}
    ~TreeMemorySampler() { Stop(); }
    long Stop() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
        return peakKb_;
    }

private:
    // A file of /proc, read with plain system calls: one whose process has
    // just gone reads as nothing.
    static std::string ProcFile(const std::string& path) {
        std::string text;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return text;
    }
    static long PssKb(pid_t pid) {
        const std::string rollup = ProcFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
        const auto at = rollup.find("\nPss:");
        return at == std::string::npos ? 0 : std::atol(rollup.c_str() + at + 5);
    }
    static pid_t Parent(const std::string& stat) {
        const std::string text = ProcFile(stat);
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const auto close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        return parent;
    }
    void Sample() {
        std::map<pid_t, pid_t> parents;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            parents[std::stoi(name)] = Parent((entry.path() / "stat").string());
        }
        long total = 0;
        for (const auto& [pid, parent] : parents) {
            for (pid_t p = pid; p > 1; p = parents.count(p) ? parents[p] : 0) {
                if (std::find(roots_.begin(), roots_.end(), p) == roots_.end()) continue;
                total += PssKb(pid);
                break;
            }
        }
        peakKb_ = std::max(peakKb_, total);
    }
    void Run() {
        while (!stop_) {
            Sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::vector<pid_t> roots_;
    std::atomic<bool> stop_{false};
    long peakKb_ = 0;
    std::thread thread_;
};

// Runs the commands `args` (tallyleaf's arguments each) at the same time,
// and waits for all of them.
ProcessRun RunTogether(const std::vector<std::vector<std::string>>& commands, const fs::path& folder) {
    const std::string registry = (folder / "registry.reg").string();
    std::ofstream(registry)
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\r\n\"apppath\"=\""
        << folder.string() << "\"\r\n";
    std::vector<std::string> environment{"LC_ALL=C", "TALLYLEAF_REGISTRY=" + registry,
                                         "TALLYLEAF_USER_REGISTRY=" + (folder / "user.reg").string()};
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    ProcessRun run;
    std::vector<pid_t> pids;
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::vector<std::string> command{std::string(TALLYLEAF_BINARY_DIR) + "/tallyleaf"};
        command.insert(command.end(), commands[i].begin(), commands[i].end());
        std::vector<char*> argv;
        for (auto& a : command) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const std::string err = (folder / ("stderr-" + std::to_string(i) + ".txt")).string();
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) break;
        pids.push_back(pid);
    }
    TreeMemorySampler memory(pids);
    run.status = pids.size() == commands.size() ? 0 : -1;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    for (const pid_t pid : pids) {
        rusage usage{};
        int status = 0;
        wait4(pid, &status, 0, &usage);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code != 0) run.status = code;
        run.maxRssKb = std::max(run.maxRssKb, usage.ru_maxrss);
        run.cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.peakPssKb = memory.Stop();
    return run;
}

std::vector<std::string> BatchArguments(const std::string& kind, const fs::path& out, int jobs) {
    return {"print",
            "RentSummary",
            "--all-tenants",
            "--from",
            "2025-01-01",
            "--to",
            "2026-12-31",
            "--jobs",
            std::to_string(jobs),
            "--output",
            kind + "-dir:" + out.string()};
}

// N single-job processes, each over part K of N of the tenants.
std::vector<std::vector<std::string>> IndependentCommands(const std::string& kind, const fs::path& out,
                                                          int parts) {
    std::vector<std::vector<std::string>> commands;
    for (int part = 1; part <= parts; ++part) {
        auto args = BatchArguments(kind, out, 1);
        args.push_back("--shard");
        args.push_back(std::to_string(part) + "/" + std::to_string(parts));
        commands.push_back(args);
    }
    return commands;
}

int Cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void SetCounters(benchmark::State& state, const ProcessRun& run, int tenants, int jobs) {
    const double rate = tenants / run.seconds;
    state.counters["jobs"] = jobs;
    state.counters["statements_per_s"] = rate;
    state.counters["per_s_per_job"] = rate / jobs;
    state.counters["peak_rss_MB"] = static_cast<double>(run.maxRssKb) / 1024.0;
    state.counters["peak_pss_total_MB"] = static_cast<double>(run.peakPssKb) / 1024.0;
    // CPU time per statement depends far less than the rate on what else
    // the machine is running.
    state.counters["cpu_ms_per_statement"] = run.cpuSeconds * 1000.0 / tenants;
}

// range(0): tenants; range(1): jobs (0 = one per core); `kind`: pdf or trace.
void BatchPrint(benchmark::State& state, const char* kind) {
    const int tenants = static_cast<int>(state.range(0));
    const int jobs = state.range(1) == 0 ? Cores() : static_cast<int>(state.range(1));
    const fs::path folder = DatabaseFolder(tenants);
    const fs::path out = folder / (std::string("out-") + kind);
    ProcessRun run;
    for (auto _ : state) {
        fs::remove_all(out);
        run = RunTogether({BatchArguments(kind, out, jobs)}, folder);
        if (run.status != 0) {
            state.SkipWithError(("tallyleaf failed; see " + (folder / "stderr-0.txt").string()).c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    SetCounters(state, run, tenants, jobs);
    fs::remove_all(out);
}

// The baseline: one single-job process per core, each over its part.
void IndependentProcesses(benchmark::State& state, const char* kind) {
    const int tenants = static_cast<int>(state.range(0));
    const int parts = state.range(1) == 0 ? Cores() : static_cast<int>(state.range(1));
    const fs::path folder = DatabaseFolder(tenants);
    const fs::path out = folder / (std::string("out-") + kind);
    ProcessRun run;
    for (auto _ : state) {
        fs::remove_all(out);
        run = RunTogether(IndependentCommands(kind, out, parts), folder);
        if (run.status != 0) {
            state.SkipWithError(("tallyleaf failed; see " + folder.string() + "/stderr-*.txt").c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    SetCounters(state, run, tenants, parts);
    fs::remove_all(out);
}

// --jobs 1, --jobs N and N independent processes, each run twice in turn
// (so that a burst of other work on the machine does not fall on one of
// them alone), the faster of each pair kept. The time is that of --jobs N.
void BatchScaling(benchmark::State& state, const char* kind) {
    const int tenants = static_cast<int>(state.range(0));
    const int jobs = state.range(1) == 0 ? Cores() : static_cast<int>(state.range(1));
    const fs::path folder = DatabaseFolder(tenants);
    const fs::path out = folder / (std::string("out-") + kind);
    ProcessRun one, many, independent;
    auto better = [](ProcessRun& best, const ProcessRun& run) {
        if (best.seconds == 0 || (run.status == 0 && run.seconds < best.seconds)) best = run;
    };
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            const std::vector<std::pair<ProcessRun*, std::vector<std::vector<std::string>>>> runs{
                {&one, {BatchArguments(kind, out, 1)}},
                {&many, {BatchArguments(kind, out, jobs)}},
                {&independent, IndependentCommands(kind, out, jobs)}};
            for (const auto& [best, commands] : runs) {
                fs::remove_all(out);
                const ProcessRun run = RunTogether(commands, folder);
                if (run.status != 0) {
                    state.SkipWithError(
                        ("tallyleaf failed; see " + folder.string() + "/stderr-*.txt").c_str());
                    return;
                }
                better(*best, run);
            }
        }
        state.SetIterationTime(many.seconds);
    }
    SetCounters(state, many, tenants, jobs);
    const double manyRate = tenants / many.seconds, independentRate = tenants / independent.seconds;
    state.counters["one_job_per_s"] = tenants / one.seconds;
    state.counters["independent_per_s"] = independentRate;
    state.counters["independent_cpu_ms"] = independent.cpuSeconds * 1000.0 / tenants;
    state.counters["independent_pss_MB"] = static_cast<double>(independent.peakPssKb) / 1024.0;
    state.counters["one_job_cpu_ms"] = one.cpuSeconds * 1000.0 / tenants;
    // Goals: at least 0.9, and at most 1.2.
    state.counters["ratio_to_independent"] = manyRate / independentRate;
    state.counters["cpu_ratio_to_one_job"] = many.cpuSeconds / one.cpuSeconds;
    fs::remove_all(out);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int tenants : {1000, 10000})
        for (int jobs : {1, 0}) b->Args({tenants, jobs});
    b->ArgNames({"tenants", "jobs"})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}

void ManyJobs(benchmark::internal::Benchmark* b) {
    for (int tenants : {1000, 10000}) b->Args({tenants, 0});
    b->ArgNames({"tenants", "jobs"})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}

// 4, 8 and one job per core over 3,000 tenants.
void ScalingSizes(benchmark::internal::Benchmark* b) {
    for (int jobs : {4, 8, 0}) b->Args({3000, jobs});
    b->ArgNames({"tenants", "jobs"})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}

BENCHMARK_CAPTURE(BatchPrint, Pdf, "pdf")->Apply(Sizes);
BENCHMARK_CAPTURE(BatchPrint, Trace, "trace")->Apply(Sizes);
BENCHMARK_CAPTURE(IndependentProcesses, Pdf, "pdf")->Apply(ManyJobs);
BENCHMARK_CAPTURE(IndependentProcesses, Trace, "trace")->Apply(ManyJobs);
BENCHMARK_CAPTURE(BatchScaling, Pdf, "pdf")->Apply(ScalingSizes);
BENCHMARK_CAPTURE(BatchScaling, Trace, "trace")->Apply(ScalingSizes);

}  // namespace
