// One statement printed by a process of its own, as a host program or a
// script prints one tenant: `tallyleaf print RentSummary --tenant CODE
// --output pdf:FILE` over the sample database (200 tenants, 3 years). What
// such a run costs is mostly the process's start-up, so the figure is the
// CPU time of the whole process (ru_utime + ru_stime of the child, from
// wait4), in ms per process; the time shown is its wall-clock time.
//
//   Warm       the engine's cache folder filled by an earlier process (the
//              usual case: every run after the first one of a user)
//   FreshCache a new, empty cache folder for every process (a user's first
//              print: the fonts are looked up and copied, the logo coded)
//   NoCache    PRINTWELL_CACHE_DIR set but empty: no cache files at all
//   Served     as Warm, with a print service (`tallyleaf serve
//              --idle-timeout 0`, a child of the benchmark) started in the
//              prints' own environment, so every print is handed to it
//
// Warm, FreshCache, NoCache and Cold set TALLYLEAF_SERVICE=off: they are the
// cost of a print that runs in its own process. A served print's CPU time is
// split between the tallyleaf process (client_cpu_ms, from wait4) and the
// service (service_cpu_ms: its own time plus that of the print processes it
// forked and reaped, from /proc/PID/stat before and after the iterations,
// divided by their number; print_process_cpu_ms is the forked prints' part
// of it); cpu_ms is their sum, the whole cost of a print.
// Every served print must end with exit status 0 and appear in the
// service's log, so a print that quietly ran in its own process instead
// fails the run.
//
// The first print after boot, with nothing of the program, its libraries,
// the fonts or the database in the page cache, is measured by running the
// program as root with ONE_SHOT_BENCH_DROP_CACHES=1: before each process the
// Cold run writes dirty pages back and empties the page cache (sync; echo 3
// > /proc/sys/vm/drop_caches), outside the timing. Otherwise Cold is
// skipped. It slows everything else on the machine for a moment, so it is
// never part of a test.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/sample_database.h"

namespace {

namespace fs = std::filesystem;

fs::path Scratch() {
    auto dir = fs::temp_directory_path() / "tallyleaf-one-shot-bench";
    fs::create_directories(dir);
    return dir;
}

// The sample database and a registry file naming it, made once and kept.
fs::path DatabaseFolder() {
    const fs::path folder = Scratch() / "sample";
    const fs::path file = folder / "property.mdb";
    if (!fs::exists(file)) {
        fs::create_directories(folder);
        const fs::path building = folder / "property.mdb.building";
        fs::remove(building);
        tallyleaf::host::WriteSampleDatabase(building.string(), {.tenants = 200, .years = 3, .seed = 1});
        fs::rename(building, file);
    }
    std::ofstream(folder / "registry.reg")
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\r\n\"apppath\"=\""
        << folder.string() << "\"\r\n\"Networkable\"=\"0\"\r\n";
    return folder;
}

// The prints' XDG_RUNTIME_DIR, where the service puts its socket: private
// to the user, as the session's own runtime folder is.
fs::path RuntimeFolder() {
    const fs::path folder = Scratch() / "runtime";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder;
}

enum class Service { Off, Used };

// The environment of a print, and of the service that serves the prints: a
// service takes only prints whose environment is its own (PWD and the like
// aside), so both are made here. No display: a script's or a service's run.
std::vector<std::string> PrintEnvironment(const fs::path& folder, const std::string& cache, Service service) {
    std::vector<std::string> environment{
        "LC_ALL=C", "TALLYLEAF_REGISTRY=" + (folder / "registry.reg").string(),
        "TALLYLEAF_USER_REGISTRY=" + (folder / "user.reg").string(), "PRINTWELL_CACHE_DIR=" + cache};
    // The user's fontconfig cache is where it always is.
    if (const char* home = std::getenv("HOME")) environment.push_back(std::string("HOME=") + home);
    if (service == Service::Used)
        environment.push_back("XDG_RUNTIME_DIR=" + RuntimeFolder().string());
    else
        environment.push_back("TALLYLEAF_SERVICE=off");
    return environment;
}

// argv/envp for exec: pointers into `texts`, which must outlive them.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ProcessRun {
    int status = -1;
    double seconds = 0;
    double userSeconds = 0, systemSeconds = 0;
};

double SecondsOf(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// One `tallyleaf print` of `tenant` into `pdf`.
ProcessRun PrintOne(const fs::path& folder, const std::string& tenant, const fs::path& pdf,
                    std::vector<std::string> environment) {
    std::vector<std::string> command{std::string(TALLYLEAF_BINARY_DIR) + "/tallyleaf",
                                     "print",
                                     "RentSummary",
                                     "--tenant",
                                     tenant,
                                     "--from",
                                     "2025-01-01",
                                     "--to",
                                     "2027-12-31",
                                     "--output",
                                     "pdf:" + pdf.string()};
    std::vector<char*> envp = Pointers(environment), argv = Pointers(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ProcessRun run;
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    rusage usage{};
    int status = 0;
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.userSeconds = SecondsOf(usage.ru_utime);
    run.systemSeconds = SecondsOf(usage.ru_stime);
    return run;
}

// CPU time of a process and of the children it has reaped, in seconds;
// the children's share also on its own.
struct ProcessTimes {
    double userSeconds = 0, systemSeconds = 0;
    double childrenSeconds = 0;
};

// utime, stime, cutime and cstime: fields 14 to 17 of /proc/PID/stat. The
// command name (field 2) may hold spaces, so fields are counted after it.
std::optional<ProcessTimes> TimesOf(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    for (int number = 3; number < 14; ++number) fields >> field;  // state .. cmajflt
    long long utime = 0, stime = 0, cutime = 0, cstime = 0;
    if (!(fields >> utime >> stime >> cutime >> cstime)) return std::nullopt;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return ProcessTimes{static_cast<double>(utime + cutime) / tick,
                        static_cast<double>(stime + cstime) / tick,
                        static_cast<double>(cutime + cstime) / tick};
}

// `tallyleaf serve --idle-timeout 0` in the foreground, a child of the
// benchmark, its messages in a log file. It is stopped as a session stops
// it, with SIGTERM, and waited for; should the benchmark die first, the
// kernel sends the SIGTERM, so no service outlives the run.
class PrintService {
public:
    PrintService(fs::path log, std::vector<std::string> environment) : log_(std::move(log)) {
        std::vector<std::string> command{std::string(TALLYLEAF_BINARY_DIR) + "/tallyleaf", "serve",
                                         "--idle-timeout", "0"};
        std::vector<char*> envp = Pointers(environment), argv = Pointers(command);
        // The last run's log must be gone before the wait for "ready" reads it.
        fs::remove(log_);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ != 0) return;
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (null < 0 || out < 0) ::_exit(127);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ~PrintService() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    PrintService(const PrintService&) = delete;
    PrintService& operator=(const PrintService&) = delete;

    pid_t Pid() const { return pid_; }

    // Empty once the service says it is ready; otherwise why it is not.
    std::string WaitUntilReady() {
        if (pid_ < 0) return "the service could not be started";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
            if (ReadFile(log_).find("tallyleaf serve: ready at ") != std::string::npos) return {};
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "the service ended before it was ready: " + ReadFile(log_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "the service was not ready within 60 s; see " + log_.string();
    }

    // Waits until the log names `count` prints that ended (it says so right
    // after answering the print's client), and tells whether they all ended
    // with exit status 0.
    bool Served(std::size_t count) const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::istringstream lines(ReadFile(log_));
            std::size_t ended = 0, succeeded = 0;
            for (std::string line; std::getline(lines, line);) {
                if (!line.starts_with("tallyleaf serve: print ")) continue;
                if (line.find(" ended with exit status ") != std::string::npos ||
                    line.find(" was ended by signal ") != std::string::npos)
                    ++ended;
                if (line.ends_with(" ended with exit status 0.")) ++succeeded;
            }
            if (ended >= count) return ended == count && succeeded == count;
            if (std::chrono::steady_clock::now() >= limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
};

enum class Cache { Warm, Fresh, None, Cold, Served };

bool DropPageCache() {
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

void OneShotPrint(benchmark::State& state, Cache cache) {
    if (cache == Cache::Cold && std::getenv("ONE_SHOT_BENCH_DROP_CACHES") == nullptr) {
        state.SkipWithError("set ONE_SHOT_BENCH_DROP_CACHES=1 and run as root to measure a cold start");
        return;
    }
    const fs::path folder = DatabaseFolder();
    const fs::path cacheFolder = folder / "cache";
    const fs::path pdf = folder / "statement.pdf";
    const fs::path serviceLog = folder / "service.txt";
    // Tenants of the sample database, in turn: a host prints different ones.
    const std::vector<std::string> tenants{"O'BRIEN01", "BROWN00046", "BROWN00070", "BROWN00138"};
    const std::vector<std::string> environment =
        PrintEnvironment(folder, cache == Cache::None ? std::string() : cacheFolder.string(),
                         cache == Cache::Served ? Service::Used : Service::Off);
    const std::string failed = "tallyleaf failed; see " + (folder / "stderr.txt").string() +
                               (cache == Cache::Served ? " and " + serviceLog.string() : std::string());
    if (cache != Cache::Fresh) fs::remove_all(cacheFolder);
    std::optional<PrintService> service;
    if (cache == Cache::Served) {
        service.emplace(serviceLog, environment);
        if (const std::string problem = service->WaitUntilReady(); !problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
    }
    // Fills the cache and pages in the program (and, served, the service's
    // first print child).
    if (cache != Cache::Fresh) PrintOne(folder, tenants.front(), pdf, environment);
    const std::size_t untimed = cache == Cache::Served ? 1 : 0;
    if (service && !service->Served(untimed)) {
        state.SkipWithError(("the first print was not served; see " + serviceLog.string()).c_str());
        return;
    }
    const std::optional<ProcessTimes> serviceBefore = service ? TimesOf(service->Pid()) : std::nullopt;

    double user = 0, system = 0;
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (cache == Cache::Fresh) fs::remove_all(cacheFolder);
        if (cache == Cache::Cold && !DropPageCache()) {
            state.SkipWithError("the page cache cannot be dropped (not root?)");
            return;
        }
        fs::remove(pdf);
        state.ResumeTiming();
        const ProcessRun run = PrintOne(folder, tenants[n % tenants.size()], pdf, environment);
        if (run.status != 0 || !fs::exists(pdf)) {
            state.SkipWithError(failed.c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        user += run.userSeconds;
        system += run.systemSeconds;
        ++n;
    }
    const double perPrint = 1000.0 / static_cast<double>(n);
    if (service) {
        // Every print was the service's, none ran in a process of its own.
        if (!service->Served(untimed + n)) {
            state.SkipWithError(("not every print was served; see " + serviceLog.string()).c_str());
            return;
        }
        const std::optional<ProcessTimes> serviceAfter = TimesOf(service->Pid());
        if (!serviceBefore || !serviceAfter) {
            state.SkipWithError("the service's CPU time cannot be read from /proc");
            return;
        }
        const double serviceUser = serviceAfter->userSeconds - serviceBefore->userSeconds;
        const double serviceSystem = serviceAfter->systemSeconds - serviceBefore->systemSeconds;
        state.counters["client_cpu_ms"] = (user + system) * perPrint;
        state.counters["service_cpu_ms"] = (serviceUser + serviceSystem) * perPrint;
        state.counters["print_process_cpu_ms"] =
            (serviceAfter->childrenSeconds - serviceBefore->childrenSeconds) * perPrint;
        user += serviceUser;
        system += serviceSystem;
    }
    state.counters["cpu_ms"] = (user + system) * perPrint;
    state.counters["user_ms"] = user * perPrint;
    state.counters["sys_ms"] = system * perPrint;
}

BENCHMARK_CAPTURE(OneShotPrint, Warm, Cache::Warm)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OneShotPrint, FreshCache, Cache::Fresh)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OneShotPrint, NoCache, Cache::None)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OneShotPrint, Cold, Cache::Cold)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OneShotPrint, Served, Cache::Served)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
