// Rendering speed of the report engine: a 50-page report of detail lines
// (header, repeated page header, right-aligned amounts, page footer) laid
// out and written to a PDF file, reported as pages per second. A second
// benchmark measures FitText on a memo field, the engine's hot path when a
// long text is printed piece by piece.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "printwell/report.h"

namespace {

constexpr int kPages = 50;

const char* kDefinition = R"(
[page]
size = "A4"
margins = { top = 15, bottom = 12, left = 15, right = 15 }
[font.default]
family = "DejaVu Sans"
size = 9
[page_footer]
text = "Page {page} of {pages}"
[[section]]
name = "Header"
height = 20
field = [{ name = "Name", width = 120, height = 8, size = 14, weight = "bold" }]
[[section]]
name = "PageHeader"
height = 7
label = [
  { text = "From", width = 25, height = 5, weight = "bold" },
  { text = "To", x = 27, width = 25, height = 5, weight = "bold" },
  { text = "Rent", x = 54, width = 22, height = 5, weight = "bold", align = "right" },
  { text = "Paid", x = 120, width = 22, height = 5, weight = "bold", align = "right" },
  { text = "Due", x = 158, width = 22, height = 5, weight = "bold", align = "right" },
]
line = [{ x1 = 0, y1 = 6, x2 = 180, y2 = 6 }]
[[section]]
name = "detail"
height = 5
field = [
  { name = "From", width = 25, height = 5 },
  { name = "To", x = 27, width = 25, height = 5 },
  { name = "rent", x = 54, width = 22, height = 5, align = "right" },
  { name = "DueDate", x = 80, width = 14, height = 5 },
  { name = "paydate", x = 96, width = 22, height = 5 },
  { name = "paid", x = 120, width = 22, height = 5, align = "right" },
  { name = "due", x = 158, width = 22, height = 5, align = "right" },
]
[[section]]
name = "Memo"
height = 5
field = [{ name = "Body", width = 120, height = 5, wrap = true }]
)";

struct Scratch {
    std::filesystem::path folder;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "printwell-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        std::ofstream(folder / "bench.rdn") << kDefinition;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// Prints the header, the page header and `lines` detail lines (or, with
// lines < 0, as many as fit on `pages` pages); returns the lines printed.
int PrintReport(printwell::Report& report, const std::string& definition, int lines, std::size_t pages) {
    report.LoadDefinition(definition);
    report.GetSection("Header")->GetField("Name")->SetText("Ann Example, 12 Harbour Street");
    report.PrintSection("Header");
    report.PrintSection("PageHeader");
    auto detail = report.GetSection("detail");
    int line = 0;
    for (; lines < 0 ? report.Pages().size() <= pages : line < lines; ++line) {
        detail->Clear();
        detail->GetField("From")->SetText("01/" + std::to_string(line % 12 + 10) + "/2026");
        detail->GetField("To")->SetText("28/" + std::to_string(line % 12 + 10) + "/2026");
        detail->GetField("rent")->SetText("1250.00");
        detail->GetField("DueDate")->SetText(std::to_string(4000 + line));
        detail->GetField("paydate")->SetText("03/11/2026");
        detail->GetField("paid")->SetText(std::to_string(line * 7) + ".50");
        detail->GetField("due")->SetText(std::to_string(line * 3) + ".25");
        report.PrintSection("detail");
    }
    return line;
}

void RenderFiftyPagesToPdf(benchmark::State& state) {
    Scratch scratch;
    const std::string definition = (scratch.folder / "bench.rdn").string();
    printwell::OutputSettings settings;
    settings.mode = printwell::modes::kPdfFile;
    settings.pdfPath = (scratch.folder / "bench.pdf").string();
    // The line count that fills exactly kPages pages: one less than the
    // count that starts the next page.
    const int lines = PrintReport(*printwell::CreateReport(settings), definition, -1, kPages) - 1;
    for (auto _ : state) {
        auto report = printwell::CreateReport(settings);
        PrintReport(*report, definition, lines, kPages);
        report->EndReport();
        if (report->Pages().size() != kPages || !report->Finished())
            state.SkipWithError("not a 50-page report");
    }
    state.counters["pages/s"] =
        benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RenderFiftyPagesToPdf)->Unit(benchmark::kMillisecond);

void FitTextOnAMemoField(benchmark::State& state) {
    Scratch scratch;
    auto report = printwell::CreateReport(printwell::OutputSettings{});
    report->LoadDefinition((scratch.folder / "bench.rdn").string());
    auto field = report->GetSection("Memo")->GetField("Body");
    const std::string memo =
        "The tenant reported a leaking tap in the kitchen on the third of the month; the plumber came "
        "two days later and replaced the washer. The tenant asked for the invoice to be sent by post.";
    std::int64_t pieces = 0;
    for (auto _ : state) {
        std::string text = memo, rest;
        while (!text.empty()) {
            report->FitText(*field, text, rest);
            ++pieces;
            text.swap(rest);
        }
    }
    state.counters["pieces/s"] = benchmark::Counter(double(pieces), benchmark::Counter::kIsRate);
}
BENCHMARK(FitTextOnAMemoField);

}  // namespace
