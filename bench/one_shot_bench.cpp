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
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

struct ProcessRun {
    int status = -1;
    double seconds = 0;
    double userSeconds = 0, systemSeconds = 0;
};

double SecondsOf(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// One `tallyleaf print` of `tenant` into `pdf`, with `cache` as the engine's
// cache folder ("" for none). No display: a script's or a service's run.
ProcessRun PrintOne(const fs::path& folder, const std::string& tenant, const fs::path& pdf,
                    const std::string& cache) {
    std::vector<std::string> environment{
        "LC_ALL=C", "TALLYLEAF_REGISTRY=" + (folder / "registry.reg").string(),
        "TALLYLEAF_USER_REGISTRY=" + (folder / "user.reg").string(), "PRINTWELL_CACHE_DIR=" + cache};
    // The user's fontconfig cache is where it always is.
    if (const char* home = std::getenv("HOME")) environment.push_back(std::string("HOME=") + home);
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
    std::vector<char*> envp, argv;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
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

enum class Cache { Warm, Fresh, None, Cold };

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
    // Tenants of the sample database, in turn: a host prints different ones.
    const std::vector<std::string> tenants{"O'BRIEN01", "BROWN00046", "BROWN00070", "BROWN00138"};
    auto cacheSetting = [&] { return cache == Cache::None ? std::string() : cacheFolder.string(); };
    if (cache != Cache::Fresh) {
        fs::remove_all(cacheFolder);
        PrintOne(folder, tenants.front(), pdf, cacheSetting());  // fills the cache, pages in the program
    }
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
        const ProcessRun run = PrintOne(folder, tenants[n % tenants.size()], pdf, cacheSetting());
        if (run.status != 0 || !fs::exists(pdf)) {
            state.SkipWithError(("tallyleaf failed; see " + (folder / "stderr.txt").string()).c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        user += run.userSeconds;
        system += run.systemSeconds;
        ++n;
    }
    state.counters["cpu_ms"] = (user + system) * 1000.0 / static_cast<double>(n);
    state.counters["user_ms"] = user * 1000.0 / static_cast<double>(n);
    state.counters["sys_ms"] = system * 1000.0 / static_cast<double>(n);
}

BENCHMARK_CAPTURE(OneShotPrint, Warm, Cache::Warm)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OneShotPrint, FreshCache, Cache::Fresh)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OneShotPrint, NoCache, Cache::None)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OneShotPrint, Cold, Cache::Cold)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
