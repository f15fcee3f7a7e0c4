// The registry files at sizes far beyond any real one: a machine-wide file
// of 10 and 100 MB in the shape of a class registration export (keys of four
// values, one of them hex data over two lines), with the Quillbrook settings
// at its top. Measured:
//  - SettingsRun: what one print does with the settings, in a process of its
//    own: the store test (the test value written, so the whole file is
//    rewritten) and the four settings read; on the first run (a file
//    without the test value) and on the next (the value replaced). The time
//    is the process's wall clock; the counters give its peak memory
//    (ru_maxrss) and that peak over the file's size. It runs first, while
//    this process holds no file's text, which the child would count as its own.
//  - RegistryFileParse: parsing the file's bytes (MB/s).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry_file.h"
#include "settings/read_setting.h"

namespace {

namespace fs = std::filesystem;

std::string RegistryText(std::size_t megabytes) {
    std::string text =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\r\n\"apppath\"=\"/srv/"
        "quillbrook\"\r\n"
        "\"Networkable\"=dword:00000000\r\n\r\n";
    const std::size_t size = megabytes << 20;
    text.reserve(size + 512);
    char block[768];
    for (unsigned i = 0; text.size() < size; ++i) {
        int n = std::snprintf(
            block, sizeof block,
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor%u\\Product%u\\Component%u]\r\n"
            "\"Name\"=\"Component number %u of the vendor's product\"\r\n"
            "\"Version\"=dword:%08x\r\n"
            "\"Path\"=\"C:\\\\Program Files\\\\Vendor%u\\\\bin\\\\component%u.dll\"\r\n"
            "\"Data\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
            "  17,18,19,1a,1b,1c\r\n\r\n",
            i % 97, i % 1013, i, i, i, i % 97, i);
        text.append(block, static_cast<std::size_t>(n));
    }
    return text;
}

const std::string& CachedText(std::size_t megabytes) {
    static std::string text10 = RegistryText(10), text100;
    if (megabytes == 10) return text10;
    if (text100.empty()) text100 = RegistryText(100);
    return text100;
}

// One print's settings, in a child process: the store test and the four reads.
bool ReadTheSettings(const fs::path& machine, const fs::path& user, long& peakKb) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TALLYLEAF_REGISTRY", machine.c_str(), 1);
        ::setenv("TALLYLEAF_USER_REGISTRY", user.c_str(), 1);
        using tallyleaf::settings::ReadSetting;
        bool ok = ReadSetting("Settings", "apppath", "x") == "/srv/quillbrook" &&
                  tallyleaf::settings::RegistryState == 1 &&
                  ReadSetting("Settings", "Networkable", "0") == "0" &&
                  ReadSetting("Settings", "DatabaseLocation", "d") == "d" &&
                  ReadSetting("Configure", "ReportLogo", "l") == "l";
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    peakKb = std::max(peakKb, usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Arguments: the file's size in MB; 0 for a file without the test value
// (the first run on it), 1 for one that has it (every run after).
void SettingsRun(benchmark::State& state) {
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    const bool again = state.range(1) != 0;
    const fs::path folder = fs::temp_directory_path() / "tallyleaf-registry-bench";
    fs::create_directories(folder);
    const fs::path machine = folder / "registry.reg", user = folder / "user.reg";
    long peakKb = 0, ignored = 0;
    auto writeFile = [&] { std::ofstream(machine, std::ios::binary) << RegistryText(megabytes); };
    if (again) {
        writeFile();
        if (!ReadTheSettings(machine, user, ignored)) state.SkipWithError("the first settings run failed");
    }
    for (auto _ : state) {
        if (!again) writeFile();
        const auto start = std::chrono::steady_clock::now();
        if (!ReadTheSettings(machine, user, peakKb)) state.SkipWithError("the settings run failed");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
    state.counters["peak_per_file_size"] =
        static_cast<double>(peakKb) * 1024.0 / static_cast<double>(megabytes << 20);
    fs::remove_all(folder);
}
BENCHMARK(SettingsRun)
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void RegistryFileParse(benchmark::State& state) {
    const std::string& text = CachedText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto file = tallyleaf::platform::RegistryFile::Parse(text);
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(RegistryFileParse)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
