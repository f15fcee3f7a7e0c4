// The shipped rent summary definition: it loads, holds every section and
// field the rent summary builder fills, prints them on A4, and puts the
// extra charges under their own titles.
#include <gtest/gtest.h>

#include <algorithm>

#include "printwell/definition.h"
#include "printwell/report.h"
#include "support.h"

namespace printwell {
namespace {

// Checks the sample definition in three ways: parsed and inspected directly, printed to a PDF
// whose text is read back, and printed into the page model, whose placed sections are compared
// with the parsed definition. The path starts at a source directory given at compile time, so the
// tests read the file in the source tree whatever the working directory. The tests share only this
// path; each one parses or loads the file afresh, so they can run in any order.
const std::string kSample = std::string(TALLYLEAF_SOURCE_DIR) + "/samples/RentSummary.rdn";

// Looks up each name the way a caller would, then compares the stored name with it, so a spelling
// that differs only in case fails here even if the lookup accepts it.
TEST(SampleDefinitionTest, HasTheSectionsAndFieldsTheBuilderFills) {
    Definition definition = ParseDefinitionFile(kSample);
    EXPECT_DOUBLE_EQ(definition.page.width, 210);
    EXPECT_DOUBLE_EQ(definition.page.height, 297);
    // Each entry pairs a section with the fields it must have. PageHeader's empty list still
    // requires the section itself, because the section check runs before the field loop. Extra
    // sections or fields in the definition do not fail the test.
    const std::vector<std::pair<const char*, std::vector<const char*>>> wanted = {
        {"Header", {"reportlogo", "Name", "Address1", "Address2", "Address3", "period"}},
        {"PageHeader", {}},
        {"detail", {"From", "To", "rent", "DueDate", "paid", "paydate", "due"}},
        {"footer", {"totalrent", "totalpaid", "total"}},
        {"GroupHeader", {"GroupProperty"}},
    };
    for (const auto& [section, fields] : wanted) {
        auto index = definition.FindSection(section);
        // ASSERT rather than EXPECT, because the next line dereferences the index; a missing
        // section has to end the test here.
        ASSERT_TRUE(index) << section;
        EXPECT_EQ(definition.sections[*index].name, section);
        for (const char* field : fields) {
            auto found = definition.sections[*index].FindField(field);
            ASSERT_TRUE(found) << section << "." << field;
            EXPECT_EQ(definition.sections[*index].fields[*found].name, field);
        }
    }
    // These lookups are dereferenced unchecked. That relies on the loop above, which has already
    // ended the test if one of the names is missing, so a name used from here on must also stand
    // in `wanted`.
    const auto& header = definition.sections[*definition.FindSection("Header")];
    EXPECT_EQ(header.fields[*header.FindField("reportlogo")].kind, FieldKind::Image);
    const auto& detail = definition.sections[*definition.FindSection("detail")];
    for (const char* amount : {"rent", "paid", "due"})
        EXPECT_EQ(detail.fields[*detail.FindField(amount)].style.align, Align::Right) << amount;
}

// Goes through the whole path to a PDF file. "Rent Summary", "Balance", "Totals" and the page
// footer are never set here, so finding them shows that the sample's fixed texts are printed along
// with the field values.
TEST(SampleDefinitionTest, PrintsARentSummary) {
    testing::TempFolder folder;
    OutputSettings settings;
    settings.mode = modes::kPdfFile;
    settings.pdfPath = folder.file("rent.pdf");
    auto report = CreateReport(settings);
    report->LoadDefinition(kSample);
    auto header = report->GetSection("Header");
    header->GetField("Name")->SetText("Ann Example");
    header->GetField("period")->SetText("01/05/2025 to 30/04/2026");
    report->PrintSection("Header");
    report->PrintSection("PageHeader");
    auto detail = report->GetSection("detail");
    detail->GetField("From")->SetText("01/05/2025");
    detail->GetField("rent")->SetText("650.00");
    report->PrintSection("detail");
    auto footer = report->GetSection("footer");
    footer->GetField("total")->SetText("650.00");
    report->PrintSection("footer");
    // The report has to be ended before the file is read back; the page footer also needs the
    // final page count for "Page 1 of 1".
    report->EndReport();
    const auto pages = testing::PdfPages(settings.pdfPath);
    // One page also shows that a header, one line and the totals fit on a single A4 page. The
    // assertion guards `pages[0]` below.
    ASSERT_EQ(pages.size(), 1u);
    for (const char* text : {"Rent Summary", "Ann Example", "01/05/2025 to 30/04/2026", "Balance", "650.00",
                             "Totals", "Page 1 of 1"})
        EXPECT_NE(pages[0].find(text), std::string::npos) << text;
}

// The page model of a statement with extra charges, printed as the builder
// prints it: under the "Extra Charges" heading, each value of an extra
// charge's line stands in the column of its title, the fields an extra
// charge leaves empty are not drawn, and each total of the second footer
// has a label on its line saying what it is.
TEST(SampleDefinitionTest, ExtraChargesStandUnderTheirOwnTitles) {
    // Default settings are enough, since this test reads the page model from the report itself and
    // no output file; it therefore never calls EndReport.
    auto report = CreateReport(OutputSettings{});
    report->LoadDefinition(kSample);
    report->PrintSection("PageHeader");
    auto detail = report->GetSection("detail");
    detail->GetField("From")->SetText("01/05/2025");
    detail->GetField("rent")->SetText("650.00");
    report->PrintSection("detail");
    report->PrintSection("footer");
    // Printing this heading is what changes the sections used afterwards: the same "detail" and
    // "footer" names are placed as different sections once it is on the page.
    report->GetSection("GroupHeader")->GetField("GroupProperty")->SetText("Extra Charges");
    report->PrintSection("GroupHeader");
    // Empties the texts left from the rent line, so that a field not set again cannot carry its
    // old value into the charge. The handle taken before the heading stays in use; which "detail"
    // section is placed is settled when it is printed.
    detail->Clear();
    detail->GetField("DueDate")->SetText("03/31/2026");
    detail->GetField("From")->SetText("Water rates");
    detail->GetField("To")->SetText("");
    detail->GetField("rent")->SetText("45.20");
    detail->GetField("due")->SetText("45.20");
    report->PrintSection("detail");
    report->PrintSection("footer");

    // A placed section holds an index into the definition's sections, not a name. Parsing the same
    // file again gives the same order, so those indexes can be looked up in this copy.
    const Definition definition = ParseDefinitionFile(kSample);
    const auto& placed = report->Pages().at(0).sections;
    // One entry for each PrintSection call, in call order: PageHeader 0, detail 1, footer 2,
    // GroupHeader 3, detail 4, footer 5. A further print above shifts the indexes used below.
    ASSERT_EQ(placed.size(), 6u);
    const std::size_t detailIndex = *definition.FindSection("detail");
    const std::size_t footerIndex = *definition.FindSection("footer");
    EXPECT_EQ(placed[1].section, detailIndex);  // before the heading: the rent table's line
    EXPECT_EQ(placed[2].section, footerIndex);
    const SectionDefinition& heading = definition.sections[placed[3].section];
    ASSERT_EQ(heading.name, "GroupHeader");
    const SectionDefinition& charge = definition.sections[placed[4].section];
    const SectionDefinition& totals = definition.sections[placed[5].section];
    // The sample has two sections named "detail" and two named "footer". FindSection gives the one
    // used before the heading, so a different index with the same name proves that the second one
    // was chosen.
    EXPECT_NE(placed[4].section, detailIndex);
    EXPECT_EQ(charge.name, "detail");
    EXPECT_NE(placed[5].section, footerIndex);
    EXPECT_EQ(totals.name, "footer");

    // The explicit return type keeps the result a reference into `definition`; plain `auto`
    // deduction would copy the label.
    auto title = [&](const char* text) -> const LabelDefinition& {
        auto found = std::find_if(heading.labels.begin(), heading.labels.end(),
                                  [&](const LabelDefinition& label) { return label.text == text; });
        EXPECT_NE(found, heading.labels.end()) << text;
        return *found;
    };
    auto field = [&](const SectionDefinition& section, const char* name) -> const FieldDefinition& {
        return section.fields[*section.FindField(name)];
    };
    // The titles from left to right, each value aligned as its title and
    // within its title's column.
    const std::vector<std::pair<const char*, const char*>> columns = {
        {"Date", "DueDate"}, {"Description", "From"}, {"Amount", "rent"}, {"Balance", "due"}};
    // Starts below zero so that a first title at x = 0 still passes the strict comparison; after
    // that each title must begin further right than the one before.
    double left = -1;
    for (const auto& [text, name] : columns) {
        SCOPED_TRACE(text);
        const LabelDefinition& label = title(text);
        const FieldDefinition& value = field(charge, name);
        EXPECT_GT(label.box.x, left);
        left = label.box.x;
        EXPECT_TRUE(value.shownAlone);
        EXPECT_EQ(value.style.align, label.style.align);
        // Compares the edge the text is aligned to. A right-aligned title at x = 90 with width 38
        // has its edge at 128, and a value at x = 100 needs width 28 to match it; otherwise the
        // two left edges must agree.
        const double edge = label.style.align == Align::Right ? label.box.x + label.box.width : label.box.x;
        const double valueEdge =
            value.style.align == Align::Right ? value.box.x + value.box.width : value.box.x;
        EXPECT_DOUBLE_EQ(valueEdge, edge);
        // The small tolerance absorbs rounding in the two sums, which can differ in the last bits
        // even when the right edges are meant to coincide.
        EXPECT_LE(value.box.x + value.box.width, label.box.x + label.box.width + 1e-9);
    }
    // No two shown boxes of the line overlap.
    std::vector<Box> shown;
    for (const FieldDefinition& f : charge.fields)
        if (f.shownAlone) shown.push_back(f.box);
    // Takes each pair once. Boxes that merely touch pass, because `<=` allows one to end exactly
    // where the next begins. Only the horizontal extent counts, so shown fields may not share a
    // column even at different heights.
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_TRUE(shown[i].x + shown[i].width <= shown[j].x ||
                        shown[j].x + shown[j].width <= shown[i].x)
                << i << " and " << j;
    for (const char* empty : {"To", "paid", "paydate"})
        EXPECT_FALSE(field(charge, empty).shownAlone) << empty;

    const std::vector<std::pair<const char*, std::string>> named = {
        {"totalrent", "Rent and net extra charges"}, {"totalpaid", "Rent received"}, {"total", "Balance"}};
    for (const auto& entry : named) {
        SCOPED_TRACE(entry.first);
        const FieldDefinition& figure = field(totals, entry.first);
        // A label counts only if its text matches, its box has the same top as the figure's, and
        // it ends strictly left of the figure. The right words on another line do not satisfy the
        // check.
        auto label = std::find_if(totals.labels.begin(), totals.labels.end(), [&](const LabelDefinition& l) {
            return l.text == entry.second && l.box.y == figure.box.y && l.box.x + l.box.width < figure.box.x;
        });
        EXPECT_NE(label, totals.labels.end()) << "no \"" << entry.second << "\" left of it";
    }
}

}  // namespace
}  // namespace printwell
