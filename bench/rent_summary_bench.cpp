// The rent summary end to end, for one tenant with 24, 520 and 4,096 rent
// periods (one receipt each, a few extra charges), to the trace and to PDF.
// Beside the whole run it measures its parts alone, so the report's own
// overhead and the engine's stay visible:
//   - SqlAlone: the queries the builder sends, every row and column read;
//   - PagesAlone: the prints of a real run, recorded once from its trace
//     (outside the timing), replayed into the engine and written to PDF;
//   - CairoPangoAlone: the same texts, rules, boxes and picture at the
//     places the engine put them, drawn straight onto a cairo PDF surface
//     with pango and no engine in between: the floor the engine's pages
//     are measured against.
// Each benchmark reports the time per report (the iteration time) and the
// time per period ("per_period"). At the end the program prints the CPU
// time ratios: the whole PDF run against SqlAlone + PagesAlone, and
// PagesAlone against CairoPangoAlone. PDF files are written without waiting
// for the disk (as the batch writes them), so wall and CPU time agree.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "builder/build_report.h"
#include "builder/extra_charges_groups.h"
#include "component/parameters.h"
#include "general/general_state.h"
#include "general/recordset_operations.h"
#include "general/sql_text.h"
#include "platform/conversions.h"
#include "printwell/definition.h"
#include "printwell/field_text.h"
#include "printwell/gobject_ptr.h"
#include "printwell/picture.h"
#include "printwell/report.h"

namespace {

using tallyleaf::platform::FromCivil;
using tallyleaf::platform::Variant;

// Creates the folder on each call, which does nothing when it already exists. The program does not
// remove it afterwards, so the databases, traces and PDFs in it stay for later runs.
std::filesystem::path Scratch() {
    auto dir = std::filesystem::temp_directory_path() / "tallyleaf-rent-summary-bench";
    std::filesystem::create_directories(dir);
    return dir;
}

// Writes a date as the number FromCivil gives it, ready to paste into an SQL statement. 17
// significant digits are enough for a double to come back from its text unchanged.
std::string Ole(int year, int month, int day) {
    std::ostringstream s;
    s.precision(17);
    s << FromCivil(year, month, day).value;
    return s.str();
}

// A database holding one tenant "T" with `periods` monthly periods.
std::string DatabaseWithPeriods(int periods) {
    // The period count is part of the name, so each size has its own file. A file that exists is
    // reused as it stands: after a change to the schema or to the rows below, delete the old
    // files, or the benchmarks go on measuring the old data.
    auto path = (Scratch() / ("periods-" + std::to_string(periods) + ".mdb")).string();
    if (std::filesystem::exists(path)) return path;
    std::ifstream schemaFile(std::string(TALLYLEAF_SOURCE_DIR) + "/samples/property-schema.sql");
    std::stringstream sql;
    sql << schemaFile.rdbuf();
    // One transaction around the inserts. Without it SQLite would commit each of them by itself,
    // over 8,000 for the largest size.
    sql << "begin;"
        << "insert into options (Rent_Group) values ('RENT');"
        << "insert into property (code, address1, address2, address3) values ('P', '1 High St', 'Northside', "
           "'Town');"
        << "insert into tenancy (reference, [property code], name, email, bond, [when started], [when "
           "ended]) values "
        << "('T', 'P', 'Ann Lee', 'ann@example.com', 500, " << Ole(1900, 1, 1) << ", 0);"
        << "insert into glcodes (gl_code, description, type, pay_extra_charges) values ('WATER', 'Water', 1, "
           "-1);"
        << "insert into split_charges (recordnumber, tenantcode, description, value) values (1, 'T', "
           "'Water', 30);";
    // Period i is the i-th month from January 1900: i = 13 gives 1900 + 1 and month 2, February
    // 1901. The last of 4,096 periods (i = 4095) is April 2241.
    for (int i = 0; i < periods; ++i) {
        int year = 1900 + i / 12, month = 1 + i % 12;
        int nextYear = month == 12 ? year + 1 : year, nextMonth = month == 12 ? 1 : month + 1;
        std::string from = Ole(year, month, 1);
        // The period ends on the day before the next one starts, so the periods neither overlap
        // nor leave a gap. December takes its end from 1 January of the following year.
        std::string to = std::to_string(FromCivil(nextYear, nextMonth, 1).value - 1);
        // The receipt is dated the 5th, inside its own period. Each fifth one pays 1000 of the
        // 1215 due, so the running balance does not stay at nought.
        sql << "insert into rent_periods (tenant_code, period_from, period_to, rent_due) values ('T', "
            << from << ", " << to << ", 1215);"
            << "insert into revenues (tenant_code, [revenue group], amount, [date], description) values "
               "('T', 'RENT', "
            << (i % 5 == 0 ? 1000 : 1215) << ", " << Ole(year, month, 5) << ", 'rent');";
        // One extra charge in each January, on the 10th: 2 charges for 24 periods, 44 for 520 and
        // 342 for 4,096. i + 1 is the period's place in insertion order, counted from 1.
        if (i % 12 == 0)
            sql << "insert into rent_periods_charges (split_charges_no, rent_period_no, [date], value) "
                   "values (1, "
                << i + 1 << ", " << Ole(year, month, 10) << ", 30);";
    }
    sql << "commit;";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// Puts the database into the process-wide general state. The recordset calls in this file take no
// database argument, so this has to run before them, and each benchmark calls it again because the
// one before may have left a database of another size there.
void OpenDatabase(int periods) {
    tallyleaf::general::General().objDatabase =
        tallyleaf::engines::CreateDBEngine()->OpenDatabase(DatabaseWithPeriods(periods), false, false);
}

// What the builder asks its surroundings for, answered with fixed values: tenant T, a date range
// wide enough for the periods generated above, the sample logo, and an engine made from the given
// output settings.
class BenchContext : public tallyleaf::builder::ReportContext {
public:
    explicit BenchContext(printwell::OutputSettings settings) : settings_(std::move(settings)) {
        params_.SetParam("sTenantCode", Variant("T"));
        params_.SetParam("DateFrom", Variant(FromCivil(1900, 1, 1)));
        params_.SetParam("dateto", Variant(FromCivil(9999, 12, 31)));
    }
    // The engine is made on the first request and handed out again afterwards, so the iterations
    // of one benchmark share it and the cost of creating it falls on the first alone. RecordingOf
    // relies on the same object still being there after the run, to read its pages.
    std::shared_ptr<tallyleaf::engines::Report> Report() override {
        if (!report_) report_ = printwell::CreateReport(settings_);
        return report_;
    }
    // The engine object the runs printed with (null before the first).
    const std::shared_ptr<printwell::Report>& Engine() const { return report_; }
    Variant GetParam(const std::string& name, const Variant& defaultValue) override {
        return params_.GetParam(name, defaultValue);
    }
    bool InDateRange(tallyleaf::platform::Date date) override { return params_.InDateRange(date); }
    std::string ReportLogoFilename() override {
        return std::string(TALLYLEAF_SOURCE_DIR) + "/samples/reportlogo.bmp";
    }

private:
    printwell::OutputSettings settings_;
    tallyleaf::component::Parameters params_;
    std::shared_ptr<printwell::Report> report_;
};

// The flags multiply the period count by the iterations, divide by the time and invert the result,
// which leaves time per period: 24 periods at 12 ms an iteration give 0.5 ms. It reads the
// benchmark's first argument, which must therefore be the period count.
void PerPeriod(benchmark::State& state) {
    state.counters["per_period"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// By default the trace is written to /dev/null, so the run pays for producing it but not for
// storing it. RecordingOf passes a real path because it reads the trace back.
printwell::OutputSettings TraceSettings(const std::string& path = "/dev/null") {
    printwell::OutputSettings settings;
    settings.mode = printwell::modes::kTraceFile;
    settings.tracePath = path;
    return settings;
}

// The whole run and BM_PagesAlone both use these settings, so their times differ by the builder's
// work and not by the kind of output. Each report overwrites the same file.
printwell::OutputSettings PdfSettings() {
    printwell::OutputSettings settings;
    settings.mode = printwell::modes::kPdfFile;
    settings.pdfPath = (Scratch() / "rent-summary.pdf").string();
    settings.syncPdf = false;
    return settings;
}

// The rent summary's definition file.
std::string Definition() { return std::string(TALLYLEAF_SOURCE_DIR) + "/samples/RentSummary.rdn"; }

// The database and the context are set up before the timed loop. The library may call a benchmark
// function several times while it looks for an iteration count, and this set-up is then repeated,
// but the database file is built just once.
void RunReports(benchmark::State& state, const printwell::OutputSettings& settings) {
    OpenDatabase(static_cast<int>(state.range(0)));
    BenchContext context(settings);
    const std::string definition = Definition();
    for (auto _ : state) tallyleaf::builder::BuildReport(context, definition);
    PerPeriod(state);
}

void BM_RentSummaryToTrace(benchmark::State& state) { RunReports(state, TraceSettings()); }
void BM_RentSummaryToPdf(benchmark::State& state) { RunReports(state, PdfSettings()); }

// Every query of one run, with every column the builder reads.
void BM_SqlAlone(benchmark::State& state) {
    using namespace tallyleaf::general;
    OpenDatabase(static_cast<int>(state.range(0)));
    // Runs one query and reads the named columns of each row. The recordset is local, so a walk
    // started inside the loop over the periods leaves the outer recordset at its row.
    // DoNotOptimize keeps the compiler from dropping reads whose values nobody uses.
    auto walk = [](const std::string& text, std::int16_t type, std::int16_t lock,
                   std::initializer_list<const char*> columns) {
        RecordsetRef rs;
        std::string sql = text;
        DataCreateSet(rs, sql, type, lock);
        while (!DataEOF(rs)) {
            for (const char* column : columns) benchmark::DoNotOptimize(FieldValue(rs, column));
            DataMoveNext(rs);
        }
    };
    for (auto _ : state) {
        // The group read here is not passed on: the queries below carry RENT as a literal, the
        // value DatabaseWithPeriods stores. If that value changes, these texts must change with
        // it.
        walk("select * from options", 8, 4, {"Rent_Group"});
        walk(
            "select email, bond, [when started], [when ended], name, property.address1, property.address3, "
            "property.address2 from tenancy inner join property on tenancy.[property code] = property.code "
            "where reference = 'T'",
            8, 4, {"name", "address1", "address2", "address3", "when started", "when ended", "email"});
        // This recordset is stepped by hand and not by walk, because the dates of each row go into
        // a further query while it is still open.
        RecordsetRef periods;
        std::string sql = "select * from rent_periods where tenant_code = 'T' order by period_from";
        DataCreateSet(periods, sql, 8, 4);
        bool first = true;
        while (!DataEOF(periods)) {
            double from = tallyleaf::platform::ToDate(FieldValue(periods, "period_from")).value;
            double to = tallyleaf::platform::ToDate(FieldValue(periods, "period_to")).value;
            benchmark::DoNotOptimize(FieldValue(periods, "rent_due"));
            // Receipts from before the first period are asked for once per report. In the
            // generated data the first period starts on 1 January 1900 and the first receipt is
            // dated the 5th, so the query is paid for but finds no rows.
            if (first) {
                walk("select recordnumber, amount, [date] from revenues where [date] < " +
                         SqlDate(Variant(tallyleaf::platform::Date{from})) +
                         " and tenant_code = 'T' and [revenue group] = 'RENT' order by [date]",
                     2, 3, {"recordnumber", "amount", "date"});
                first = false;
            }
            // One query per period, 4,096 of them at the largest size. The range includes its
            // start and excludes the day after period_to: for January 1900 it runs from 1 January
            // to before 1 February, so a receipt at any time on the 31st would still count.
            walk("select recordnumber, amount, [date], description from revenues where [date] >= " +
                     SqlDate(Variant(tallyleaf::platform::Date{from})) + " and [date] < " +
                     SqlDate(Variant(tallyleaf::platform::Date{to + 1})) +
                     " and tenant_code = 'T' and [revenue group] = 'RENT' order by [date]",
                 2, 3, {"recordnumber", "amount", "date"});
            DataMoveNext(periods);
        }
        // The group list is built inside the loop, so its cost is part of the measured time. Its
        // text goes straight after "in". The query merges charges and payments into one list by
        // date, with payments turned negative. Leaving out RENT keeps the rent receipts, already
        // read per period, from appearing here too; since the generated receipts are all RENT,
        // just the charges come back.
        std::string groups = tallyleaf::builder::ExtraChargesGroups();
        walk(
            "select [date], description, rent_periods_charges.value from rent_periods_charges inner join "
            "split_charges on rent_periods_charges.split_charges_no = split_charges.recordnumber where "
            "tenantcode "
            "= 'T' union all select [date], 'Payment', amount * -1 from revenues where [revenue group] in " +
                groups + " and [revenue group] <> 'RENT' and tenant_code = 'T' order by [date]",
            8, 4, {"date", "description", "value"});
    }
    PerPeriod(state);
}

// One real run as the engine saw it: the definition it loaded, every print
// in order with the texts of the section's fields, and the pages the
// engine laid out.
struct Recording {
    // The name of the printed section and its fields as pairs of name and text. A vector keeps
    // them in the order they were recorded, so the replay sets them in that order.
    struct Print {
        std::string section;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // The path and the prints feed BM_PagesAlone; the path and the pages feed CairoPangoPages. The
    // pages refer to sections by index, so they fit this definition and no other.
    std::string definition;
    std::vector<Print> prints;
    std::vector<printwell::Page> pages;
};

// The real run for `periods`, recorded once: the report printed to a trace
// file, which lists each load and print with its texts.
const Recording& RecordingOf(int periods) {
    // Kept for the life of the process, so repeated calls of a benchmark function do not record
    // again. Inserting into a std::map does not move its other elements, so references returned
    // earlier stay valid when another size is added.
    static std::map<int, Recording> recordings;
    if (auto found = recordings.find(periods); found != recordings.end()) return found->second;
    const std::string tracePath = (Scratch() / ("recording-" + std::to_string(periods) + ".jsonl")).string();
    // A trace left by an earlier run of the program is removed first, so the lines read below can
    // come from this run alone.
    std::filesystem::remove(tracePath);
    OpenDatabase(periods);
    BenchContext context(TraceSettings(tracePath));
    tallyleaf::builder::BuildReport(context, Definition());
    Recording recording;
    // The context and its engine are still alive here, so this depends on the trace having reached
    // the file by the time BuildReport returns.
    std::ifstream trace(tracePath);
    for (std::string line; std::getline(trace, line);) {
        const auto event = nlohmann::json::parse(line);
        if (event.at("event") == "load") {
            recording.definition = event.at("path");
            // A load starts the list afresh, so what remains are the prints after the last load:
            // load, two prints, load, three prints leaves three.
            recording.prints.clear();
        } else if (event.at("event") == "print") {
            Recording::Print print{event.at("section"), {}};
            // The trace keeps the definition's order of the fields.
            const auto ordered = nlohmann::ordered_json::parse(line);
            // The first parse gives an object whose keys are sorted by name, which would lose the
            // order of the fields. The line is therefore parsed a second time into a type that
            // keeps the order of the text.
            for (const auto& [name, text] : ordered.at("fields").items())
                print.fields.emplace_back(name, text.get<std::string>());
            recording.prints.push_back(std::move(print));
        }
    }
    // An empty recording would let BM_PagesAlone time a report without prints and give a ratio
    // that means nothing, so it stops here instead.
    if (recording.prints.empty()) throw std::runtime_error("the recorded run printed nothing: " + tracePath);
    // Taken before the function ends, because the context gives up its engine then.
    recording.pages = context.Engine()->Pages();
    return recordings.emplace(periods, std::move(recording)).first->second;
}

// The recorded prints replayed into the engine, which lays them out and
// writes the PDF.
void BM_PagesAlone(benchmark::State& state) {
    // The recording is made, or found, before the timed loop starts, so the builder and the
    // database play no part in the measured time.
    const Recording& recording = RecordingOf(static_cast<int>(state.range(0)));
    auto report = printwell::CreateReport(PdfSettings());
    for (auto _ : state) {
        // Each iteration is a complete report, from loading the definition to EndReport, just as
        // each iteration of the whole run is. Loading belongs inside the loop, since the whole run
        // pays for it as well.
        report->LoadDefinition(recording.definition);
        for (const Recording::Print& print : recording.prints) {
            // The texts are set before PrintSection, so that the print shows this record's values
            // and not those of the previous print of the same section.
            auto section = report->GetSection(Variant(print.section));
            for (const auto& [name, text] : print.fields) section->GetField(Variant(name))->SetText(text);
            report->PrintSection(print.section);
        }
        report->EndReport();
    }
    PerPeriod(state);
}

// What the engine's pages are, drawn by a program of cairo and pango calls
// alone: every text box gets its layout once, each text is laid out and
// drawn where the recorded pages put it. Texts that do not fit their boxes
// (which the engine moves, shrinks or cuts) are drawn as they are; the rent
// summary's fit.
class CairoPangoPages {
public:
    // Does the work that is not to be timed: parsing the definition, making the layouts, working
    // out positions and loading pictures. WritePdf is left with setting texts and drawing.
    explicit CairoPangoPages(const Recording& recording)
        : definition_(printwell::ParseDefinitionFile(recording.definition)),
          fontMap_(pango_cairo_font_map_new()),
          context_(pango_font_map_create_context(fontMap_.get())) {
        // The engine's text settings: 72 dpi, so one unit is one point;
        // unhinted metrics and unrounded positions, as PDF text is drawn.
        pango_cairo_context_set_resolution(context_.get(), 72.0);
        // The context takes its own copy of the options, so they can be freed at the end of the
        // constructor.
        std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)> options(
            cairo_font_options_create(), &cairo_font_options_destroy);
        cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context_.get(), options.get());
        pango_context_set_round_glyph_positions(context_.get(), FALSE);
        for (const printwell::SectionDefinition& section : definition_.sections) {
            // Both lists are indexed like the section's own fields and labels. A picture field
            // gets a null entry in place of a layout, so that the entries after it keep their
            // index.
            std::vector<PangoLayout*> fields, labels;
            for (const auto& field : section.fields)
                fields.push_back(field.kind == printwell::FieldKind::Text ? NewLayout(field.style, field.box)
                                                                          : nullptr);
            for (const auto& label : section.labels) labels.push_back(NewLayout(label.style, label.box));
            fieldLayouts_.push_back(std::move(fields));
            labelLayouts_.push_back(std::move(labels));
        }
        // NewLayout uses just the width of the box. The footer is not among the placed drawings
        // because its text depends on the page number; WritePdf fills it in.
        if (definition_.footer)
            footerLayout_ = NewLayout(definition_.footer->style, {0, 0, definition_.ContentWidth(), 0});
        for (const printwell::Page& page : recording.pages) {
            std::vector<Drawing> drawings;
            for (const printwell::PlacedSection& placed : page.sections) Place(placed, drawings);
            pages_.push_back(std::move(drawings));
        }
    }

    // Each call makes a new surface and writes the whole document, while the layouts and drawings
    // made by the constructor are used again.
    void WritePdf(const std::string& path) {
        printwell::CairoSurfacePtr surface(
            cairo_pdf_surface_create(path.c_str(), Pt(definition_.page.width), Pt(definition_.page.height)));
        printwell::CairoPtr cr(cairo_create(surface.get()));
        for (std::size_t page = 0; page < pages_.size(); ++page) {
            // The variant's type selects the matching Draw overload. The drawings run in the order
            // Place added them, so later ones lie on top.
            for (const Drawing& drawing : pages_[page])
                std::visit([&](auto& d) { Draw(cr.get(), d); }, drawing);
            if (footerLayout_) {
                // Works on a copy, so the placeholders are still there for the next page. "Page
                // {page} of {pages}" on the second of nine pages becomes "Page 2 of 9". "{page}"
                // does not match inside "{pages}", because the closing brace differs.
                std::string text = definition_.footer->text;
                Replace(text, "{page}", std::to_string(page + 1));
                Replace(text, "{pages}", std::to_string(pages_.size()));
                Draw(cr.get(),
                     Text{footerLayout_, &definition_.footer->style, Pt(definition_.page.marginLeft),
                          Pt(definition_.ContentBottom()), Pt(definition_.ContentWidth()), text});
            }
            cairo_show_page(cr.get());
        }
        // The drawing context is released first, then finishing the surface writes the end of the
        // PDF. The status is read after that, since a write error can show up as late as this
        // step.
        cr.reset();
        cairo_surface_finish(surface.get());
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error("cairo could not write " + path);
    }

private:
    // The layout is borrowed from layouts_ and the style points into definition_, or into its
    // footer, so a Text is valid only while both stay unchanged. One layout serves many Texts,
    // which is why each carries its own string.
    struct Text {
        PangoLayout* layout;
        const printwell::TextStyle* style;
        double x, y, width;
        std::string text;
    };
    // The coordinates are points, already converted from the definition's millimetres. The
    // thickness is taken over without conversion.
    struct Rule {
        double x1, y1, x2, y2, thickness;
        printwell::Color color;
    };
    // A box without a fill colour is drawn as an outline, and one with thickness 0 has no outline.
    struct Rectangle {
        double x, y, width, height, thickness;
        printwell::Color color;
        std::optional<printwell::Color> fill;
    };
    // The scale is points per pixel and is the same in both directions, so the picture keeps its
    // proportions.
    struct Picture {
        std::shared_ptr<cairo_surface_t> surface;
        double x, y, scale;
    };
    using Drawing = std::variant<Rectangle, Rule, Text, Picture>;

    static double Pt(double mm) { return mm * printwell::kPointsPerMillimetre; }

    // Replaces the first match and leaves the text as it is when there is none.
    static void Replace(std::string& text, std::string_view from, const std::string& to) {
        if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    }

    // layouts_ owns the new layout and the caller gets a plain pointer. When the vector grows it
    // moves its smart pointers and not the layouts themselves, so pointers handed out earlier stay
    // good.
    PangoLayout* NewLayout(const printwell::TextStyle& style, const printwell::Box& box) {
        printwell::FontDescriptionPtr font(pango_font_description_new());
        pango_font_description_set_family(font.get(), style.font.family.c_str());
        // Pango counts in units of 1/PANGO_SCALE, 1/1024 of a point here: size 10 is passed as
        // 10240. An absolute size is not scaled by the resolution again.
        pango_font_description_set_absolute_size(font.get(), style.font.size * PANGO_SCALE);
        pango_font_description_set_weight(font.get(), static_cast<PangoWeight>(style.font.weight));
        pango_font_description_set_style(font.get(),
                                         style.font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        printwell::GObjectPtr<PangoLayout> layout(pango_layout_new(context_.get()));
        pango_layout_set_font_description(layout.get(), font.get());
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout.get(), style.align == printwell::Align::Center  ? PANGO_ALIGN_CENTER
                                                 : style.align == printwell::Align::Right ? PANGO_ALIGN_RIGHT
                                                                                          : PANGO_ALIGN_LEFT);
        // A wrapped text gets its box's width, and Pango then breaks and aligns it by itself. -1
        // means no width: the text breaks just at its own line ends, and Draw has to move it to
        // the right place in the box.
        pango_layout_set_width(layout.get(), style.wrap ? static_cast<int>(Pt(box.width) * PANGO_SCALE) : -1);
        layouts_.push_back(std::move(layout));
        return layouts_.back().get();
    }

    // The section's boxes, rules, labels and fields where the renderer
    // draws them.
    void Place(const printwell::PlacedSection& placed, std::vector<Drawing>& drawings) {
        // Positions in a section count from its top left corner. The page margin and the section's
        // top are added before converting: a section at 40 mm with a box at y = 2 puts the box at
        // 42 mm, about 119 points down the page.
        const printwell::SectionDefinition& section = definition_.sections[placed.section];
        const double left = definition_.page.marginLeft, top = placed.top;
        // Boxes come first, then lines, labels and fields. A filled box added after the texts
        // would cover them.
        for (const auto& box : section.boxes)
            drawings.push_back(Rectangle{Pt(left + box.box.x), Pt(top + box.box.y), Pt(box.box.width),
                                         Pt(box.box.height), box.thickness, box.color, box.fill});
        for (const auto& line : section.lines)
            drawings.push_back(Rule{Pt(left + line.x1), Pt(top + line.y1), Pt(left + line.x2),
                                    Pt(top + line.y2), line.thickness, line.color});
        for (std::size_t i = 0; i < section.labels.size(); ++i) {
            const auto& label = section.labels[i];
            drawings.push_back(Text{labelLayouts_[placed.section][i], &label.style, Pt(left + label.box.x),
                                    Pt(top + label.box.y), Pt(label.box.width), label.text});
        }
        std::string scratch;
        // Stops at the shorter of the two lists, so a field without a recorded text is left out.
        for (std::size_t i = 0; i < section.fields.size() && i < placed.texts.size(); ++i) {
            const auto& field = section.fields[i];
            // What the field shows: its text, or for a multi-line field the
            // lines it gathers (a line of one is not drawn by itself).
            if (!field.shownAlone) continue;
            // Copied into a string of its own, because the view from ShownText may refer to
            // scratch, which the next field uses again.
            const std::string text(field.kind == printwell::FieldKind::Text
                                       ? printwell::ShownText(section, placed.texts, i, scratch)
                                       : std::string_view(placed.texts[i]));
            if (text.empty()) continue;
            const double x = Pt(left + field.box.x), y = Pt(top + field.box.y);
            if (field.kind == printwell::FieldKind::Text) {
                drawings.push_back(
                    Text{fieldLayouts_[placed.section][i], &field.style, x, y, Pt(field.box.width), text});
                continue;
            }
            // A picture scaled into its box, kept in proportion.
            const auto coded = printwell::LoadPicture(
                text, printwell::PicturePixelsFor(Pt(field.box.width), Pt(field.box.height)));
            if (!coded) continue;
            // The surface is given up by its first owner and passed to a shared pointer that
            // destroys it, since the drawing needs to keep it for as long as the pages are
            // written.
            std::shared_ptr<cairo_surface_t> picture(printwell::PictureSurface(coded).release(),
                                                     &cairo_surface_destroy);
            const double width = cairo_image_surface_get_width(picture.get()),
                         height = cairo_image_surface_get_height(picture.get());
            // The smaller ratio makes the picture fit both ways. 200 by 100 pixels in a box of 100
            // by 80 points give 0.5 and 0.8, so the scale is 0.5 and the picture is 100 by 50
            // points. The 30 points left over in height are split, 15 above and 15 below; spare
            // width goes by the field's alignment.
            const double scale = std::min(Pt(field.box.width) / width, Pt(field.box.height) / height);
            double pictureX = x;
            if (field.style.align == printwell::Align::Center)
                pictureX += (Pt(field.box.width) - width * scale) / 2;
            if (field.style.align == printwell::Align::Right) pictureX += Pt(field.box.width) - width * scale;
            drawings.push_back(
                Picture{picture, pictureX, y + (Pt(field.box.height) - height * scale) / 2, scale});
        }
    }

    static void SetColor(cairo_t* cr, const printwell::Color& color) {
        cairo_set_source_rgb(cr, color.red, color.green, color.blue);
    }

    // The fill keeps the path so the outline can use it. The outline comes second, or the fill
    // would cover its inner half.
    static void Draw(cairo_t* cr, const Rectangle& box) {
        cairo_rectangle(cr, box.x, box.y, box.width, box.height);
        if (box.fill) {
            SetColor(cr, *box.fill);
            cairo_fill_preserve(cr);
        }
        if (box.thickness > 0) {
            SetColor(cr, box.color);
            cairo_set_line_width(cr, box.thickness);
            cairo_stroke(cr);
        }
        // With no outline to draw, the rectangle would still be the current path and would be
        // stroked or filled along with the next shape.
        cairo_new_path(cr);
    }

    static void Draw(cairo_t* cr, const Rule& rule) {
        SetColor(cr, rule.color);
        cairo_set_line_width(cr, rule.thickness);
        cairo_move_to(cr, rule.x1, rule.y1);
        cairo_line_to(cr, rule.x2, rule.y2);
        cairo_stroke(cr);
    }

    static void Draw(cairo_t* cr, const Text& text) {
        // A field's layout is shared by its appearances on all pages, so the text is set just
        // before drawing. This makes Pango lay it out again each time, which is part of the cost
        // being measured.
        pango_layout_set_text(text.layout, text.text.data(), static_cast<int>(text.text.size()));
        double offset = 0;
        // Only unwrapped centred or right-aligned texts need moving; for wrapped ones Pango has
        // already aligned the lines in the box. A text 40 points wide in a box of 100 moves 60 to
        // the right, or 30 when centred. Subtracting logical.x makes up for a layout whose extents
        // do not begin at 0.
        if (!text.style->wrap && text.style->align != printwell::Align::Left) {
            PangoRectangle logical{};
            pango_layout_get_extents(text.layout, nullptr, &logical);
            const double textWidth = static_cast<double>(logical.width) / PANGO_SCALE;
            offset = text.width - textWidth;
            if (text.style->align == printwell::Align::Center) offset /= 2;
            offset -= static_cast<double>(logical.x) / PANGO_SCALE;
        }
        SetColor(cr, text.style->color);
        cairo_move_to(cr, text.x + offset, text.y);
        pango_cairo_show_layout(cr, text.layout);
        cairo_new_path(cr);
    }

    static void Draw(cairo_t* cr, const Picture& picture) {
        // The translation and scale apply to this picture alone; restoring the state puts the
        // following drawings back in page coordinates.
        cairo_save(cr);
        cairo_translate(cr, picture.x, picture.y);
        cairo_scale(cr, picture.scale, picture.scale);
        cairo_set_source_surface(cr, picture.surface.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }

    printwell::Definition definition_;
    printwell::GObjectPtr<PangoFontMap> fontMap_;
    printwell::GObjectPtr<PangoContext> context_;
    // Owns the layouts that the plain pointers below refer to.
    std::vector<printwell::GObjectPtr<PangoLayout>> layouts_;
    std::vector<std::vector<PangoLayout*>> fieldLayouts_, labelLayouts_;  // per section
    PangoLayout* footerLayout_ = nullptr;
    std::vector<std::vector<Drawing>> pages_;
};

void BM_CairoPangoAlone(benchmark::State& state) {
    CairoPangoPages pages(RecordingOf(static_cast<int>(state.range(0))));
    const std::string path = (Scratch() / "cairo-pango.pdf").string();
    for (auto _ : state) pages.WritePdf(path);
    PerPeriod(state);
}

// Both the registration and the table of ratios go through this list, so a size added here appears
// in both.
constexpr int64_t kPeriodCounts[] = {24, 520, 4096};

void Periods(benchmark::internal::Benchmark* b) {
    for (auto n : kPeriodCounts) b->Arg(n);
    // The same unit for each benchmark matters beyond the display: the adjusted times
    // RatioReporter collects are in it, and a ratio of two different units would be wrong.
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RentSummaryToTrace)->Apply(Periods);
BENCHMARK(BM_RentSummaryToPdf)->Apply(Periods);
BENCHMARK(BM_SqlAlone)->Apply(Periods);
BENCHMARK(BM_PagesAlone)->Apply(Periods);
BENCHMARK(BM_CairoPangoAlone)->Apply(Periods);

// The console output, and the ratios of the CPU times at the end (the
// median where the runs were repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Notes the CPU times as results arrive, then passes them on to the console output unchanged.
    // Finalize turns them into ratios after the last benchmark.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // The arguments are the bare period count as text, such as "520", the same text
            // Finalize makes with to_string.
            const std::pair<std::string, std::string> key{run.run_name.function_name, run.run_name.args};
            // Repeated runs are reported one by one, or only as their
            // aggregates; the median is kept either way.
            if (run.run_type == Run::RT_Iteration)
                cpu_[key].push_back(run.GetAdjustedCPUTime());
            else if (run.aggregate_name == "median")
                median_[key] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nCPU time ratios (goal: at most 1.3)\n");
        std::printf("%-8s %28s %30s\n", "periods", "whole / (SQL + pages alone)",
                    "pages alone / cairo+pango");
        for (const int64_t periods : kPeriodCounts) {
            const std::string n = std::to_string(periods);
            // These names must match the registered functions letter for letter, since the times
            // are stored under them. After a renamed benchmark its time would be looked up in vain
            // and count as 0.
            const double whole = Median("BM_RentSummaryToPdf", n), sql = Median("BM_SqlAlone", n),
                         pages = Median("BM_PagesAlone", n), floor = Median("BM_CairoPangoAlone", n);
            std::printf("%-8s %28s %30s\n", n.c_str(), Ratio(whole, sql + pages).c_str(),
                        Ratio(pages, floor).c_str());
        }
    }

private:
    // Prefers the median the library worked out over repeated runs, then the one found from the
    // single times, and gives 0 when there is neither.
    double Median(const std::string& function, const std::string& args) const {
        if (auto median = median_.find({function, args}); median != median_.end()) return median->second;
        auto found = cpu_.find({function, args});
        if (found == cpu_.end()) return 0;
        // A copy, because nth_element reorders its input. For an even number of times the upper of
        // the two middle ones is taken: 1, 2, 3, 4 gives 3. The list has at least one entry, since
        // a key is created along with its first time.
        std::vector<double> times = found->second;
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2),
                         times.end());
        return times[times.size() / 2];
    }
    static std::string Ratio(double a, double b) {
        // A zero or negative time gives a dash, which also avoids dividing by nought. 13 ms
        // against 10 ms prints as "1.30".
        if (a <= 0 || b <= 0) return "-";  // one of them was not run
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", a / b);
        return text;
    }

    std::map<std::pair<std::string, std::string>, std::vector<double>> cpu_;
    std::map<std::pair<std::string, std::string>, double> median_;
};

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argv. Whatever is left is unknown, and the
    // program ends with 1 before it measures anything.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
