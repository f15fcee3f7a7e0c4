// How reading and laying out a report definition grows with its size: N
// sections, or one section of N fields, parsed; then loaded into an engine
// object that finds every section (or field) by its name and prints it.
// Each should grow linearly with N: the reported complexity (Big O) and the
// time per item show it, up to the largest definition the engine accepts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "printwell/definition.h"
#include "printwell/report.h"

namespace {

using tallyleaf::platform::Variant;

// Sizes that keep the largest definition under the 1 MiB a definition may
// have: sections of one line each, or one section of many fields. Sections
// written as [[section]] headers stop at the 10,000 headers allowed.
constexpr std::int64_t kSectionCounts[] = {4'000, 8'000, 16'000, 32'000};
constexpr std::int64_t kHeaderCounts[] = {1'000, 2'000, 4'000, 8'000};
constexpr std::int64_t kFieldCounts[] = {2'500, 5'000, 10'000, 20'000};

std::string SectionName(std::int64_t i) { return "S" + std::to_string(i); }
std::string FieldName(std::int64_t i) { return "F" + std::to_string(i); }

// `sections` sections 1 mm high, without contents, as one list of inline
// tables.
std::string DefinitionWithSections(std::int64_t sections) {
    std::string text = "section=[\n";
    for (std::int64_t i = 0; i < sections; ++i) text += "{name=\"" + SectionName(i) + "\",height=1},\n";
    return text + "]\n";
}

// The same written with a [[section]] header each.
std::string DefinitionWithSectionHeaders(std::int64_t sections) {
    std::string text;
    for (std::int64_t i = 0; i < sections; ++i)
        text += "[[section]]\nname=\"" + SectionName(i) + "\"\nheight=1\n";
    return text;
}

// One section "S0" of `fields` fields.
std::string DefinitionWithFields(std::int64_t fields) {
    std::string text = "[page]\nsize=\"A4\"\n[[section]]\nname=\"S0\"\nheight=5\nfield=[\n";
    for (std::int64_t i = 0; i < fields; ++i) text += "{name=\"" + FieldName(i) + "\",width=9,height=5},\n";
    return text + "]\n";
}

void Parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(printwell::ParseDefinition(text, "bench.rdn"));
    state.SetComplexityN(state.range(0));
    state.counters["per item"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ParseSections(benchmark::State& state) { Parse(state, DefinitionWithSections(state.range(0))); }
void ParseSectionHeaders(benchmark::State& state) {
    Parse(state, DefinitionWithSectionHeaders(state.range(0)));
}
void ParseFields(benchmark::State& state) { Parse(state, DefinitionWithFields(state.range(0))); }

// A definition file, rewritten before each load so that nothing is served
// from the thread's cache of loaded definitions.
class DefinitionFile {
public:
    explicit DefinitionFile(const std::string& text) {
        std::string pattern = (std::filesystem::temp_directory_path() / "definition-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        std::ofstream(Path()) << text;
    }
    ~DefinitionFile() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::string Path() const { return (folder_ / "bench.rdn").string(); }
    void Touch() const {
        std::filesystem::last_write_time(Path(), std::filesystem::file_time_type::clock::now());
    }

private:
    std::filesystem::path folder_;
};

// The engine's own path: LoadDefinition, then each section found by name
// and printed once. The report is cancelled at its end, so no output is
// made: only parsing, the section objects and the page layout count.
void LoadAndLayOutSections(benchmark::State& state) {
    const DefinitionFile file(DefinitionWithSections(state.range(0)));
    for (auto _ : state) {
        file.Touch();
        auto report = printwell::CreateReport(printwell::OutputSettings{});
        report->LoadDefinition(file.Path());
        for (std::int64_t i = 0; i < state.range(0); ++i)
            report->PrintSection(report->GetSection(Variant(SectionName(i)))->Name());
        report->SetCancelled(true);
        report->EndReport();
        if (report->Pages().size() < 2) state.SkipWithError("nothing laid out");
    }
    state.SetComplexityN(state.range(0));
}

// One section: every field found by name and given a text, then printed;
// `traced`: with a trace file, whose print event lists every field.
void LoadAndLayOutFields(benchmark::State& state, bool traced) {
    const DefinitionFile file(DefinitionWithFields(state.range(0)));
    printwell::OutputSettings settings;
    if (traced) settings.tracePath = file.Path() + ".trace";
    for (auto _ : state) {
        file.Touch();
        if (traced) std::filesystem::remove(settings.tracePath);
        auto report = printwell::CreateReport(settings);
        report->LoadDefinition(file.Path());
        auto section = report->GetSection(Variant("S0"));
        for (std::int64_t i = 0; i < state.range(0); ++i)
            section->GetField(Variant(FieldName(i)))->SetText("12.50");
        report->PrintSection("S0");
        report->SetCancelled(true);
        report->EndReport();
    }
    state.SetComplexityN(state.range(0));
}

void SectionSizes(benchmark::internal::Benchmark* b) {
    for (auto n : kSectionCounts) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Complexity();
}
void HeaderSizes(benchmark::internal::Benchmark* b) {
    for (auto n : kHeaderCounts) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Complexity();
}
void FieldSizes(benchmark::internal::Benchmark* b) {
    for (auto n : kFieldCounts) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Complexity();
}

BENCHMARK(ParseSections)->Apply(SectionSizes);
BENCHMARK(ParseSectionHeaders)->Apply(HeaderSizes);
BENCHMARK(ParseFields)->Apply(FieldSizes);
BENCHMARK(LoadAndLayOutSections)->Apply(SectionSizes);
BENCHMARK_CAPTURE(LoadAndLayOutFields, untraced, false)->Apply(FieldSizes);
BENCHMARK_CAPTURE(LoadAndLayOutFields, traced, true)->Apply(FieldSizes);

}  // namespace
