// The preview window on a virtual X server (Xvfb, started here): the time
// from EndReport to the first page on the screen, for a rent summary of 24
// and of 520 periods, and the memory of an open preview, first with its
// first page shown and then after paging through 40 pages. The pages are
// the rent summary's own (samples/RentSummary.rdn), printed section by
// section as the builder prints them.
//
// BM_FirstPageShown reports the time per opened window (manual time: from
// EndReport until a frame with the page has been painted); the first
// window of the process, which also opens GTK and the display, is timed
// apart as the counter "cold_ms"; "end_report_ms" is the part EndReport
// itself takes (making the window), the rest the first frame. BM_OpenPreviewMemory reports the
// process's resident memory in MiB: "open_mib" with the first page shown,
// "paged_mib" after forty pages, and what the window keeps of its drawn
// pages ("kept_mib").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "printwell/report.h"
#include "tests/printwell/virtual_display.h"

namespace {

using tallyleaf::platform::Variant;

printwell::testing::VirtualDisplay& Display() {
    static printwell::testing::VirtualDisplay display;
    static const bool environment = [] {
        ::setenv("DISPLAY", display.Name().c_str(), 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("GTK_A11Y", "none", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        return true;
    }();
    (void)environment;
    return display;
}

void Pump() {
    tallyleaf::platform::RunPendingMessages();
    tallyleaf::platform::WaitForMessages(0.0005);
}

template <typename Done>
void PumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) Pump();
}

// A statement of `periods` lines, ended: the preview window opens.
std::shared_ptr<printwell::Report> PrintStatement(int64_t periods) {
    printwell::OutputSettings settings;
    settings.mode = printwell::modes::kPreview;
    settings.previewForm = printwell::PreviewForm::Window;
    auto report = printwell::CreateReport(settings);
    report->LoadDefinition(std::string(TALLYLEAF_SOURCE_DIR) + "/samples/RentSummary.rdn");
    auto set = [](tallyleaf::engines::ReportSection& section, const char* field, const char* text) {
        section.GetField(Variant(field))->SetText(text);
    };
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
    return report;
}

// Opens the preview and runs it until its first page is on the screen;
// answers the seconds that took, and in `opening` the part EndReport took
// (making the window) before the first frame.
double OpenAndShow(printwell::Report& report, double* opening = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    report.EndReport();
    if (opening) *opening = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PumpUntil([&] { return report.WindowState() && report.WindowState()->pageShown; });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

void BM_FirstPageShown(benchmark::State& state) {
    Display();
    static double cold = -1;
    if (cold < 0) {
        auto first = PrintStatement(state.range(0));
        cold = OpenAndShow(*first);
    }
    double opening = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto report = PrintStatement(state.range(0));
        state.ResumeTiming();
        double opened = 0;
        state.SetIterationTime(OpenAndShow(*report, &opened));
        opening += opened;
        state.PauseTiming();
        report.reset();  // closes the window
        for (int i = 0; i < 10; ++i) Pump();
        state.ResumeTiming();
    }
    state.counters["cold_ms"] = cold * 1000;
    state.counters["end_report_ms"] = opening * 1000 / static_cast<double>(state.iterations());
    state.counters["pages"] = static_cast<double>(PrintStatement(state.range(0))->Pages().size());
}

void BM_OpenPreviewMemory(benchmark::State& state) {
    Display();
    for (auto _ : state) {
        auto report = PrintStatement(state.range(0));
        OpenAndShow(*report);
        for (int i = 0; i < 20; ++i) Pump();
        state.counters["open_mib"] = ResidentMiB();
        const std::size_t pages = report->Pages().size();
        for (std::size_t page = 1; page <= 40 && page < pages; ++page) {
            // What Page Down does, without the keyboard.
            auto target = page;
            auto& display = Display();
            const Window window = display.WaitForWindow("RentSummary", std::chrono::seconds(10), Pump);
            display.Press(window, {"Next"});
            PumpUntil([&] {
                const auto shown = report->WindowState();
                return shown->currentPage >= target && shown->pagesDrawn >= target + 1;
            });
        }
        for (int i = 0; i < 20; ++i) Pump();
        state.counters["paged_mib"] = ResidentMiB();
        state.counters["kept_mib"] = static_cast<double>(report->WindowState()->cachedBytes) / (1 << 20);
        state.counters["pages_drawn"] = static_cast<double>(report->WindowState()->pagesDrawn);
    }
}

BENCHMARK(BM_FirstPageShown)
    ->Arg(24)
    ->Arg(520)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_OpenPreviewMemory)->Arg(24)->Arg(520)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
