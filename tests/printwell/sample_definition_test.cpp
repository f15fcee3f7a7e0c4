// The shipped rent summary definition: it loads, holds every section and
// field the rent summary builder fills, and prints them on A4.
#include <gtest/gtest.h>

#include "printwell/definition.h"
#include "printwell/report.h"
#include "support.h"

namespace printwell {
namespace {

const std::string kSample = std::string(TALLYLEAF_SOURCE_DIR) + "/samples/RentSummary.rdn";

TEST(SampleDefinitionTest, HasTheSectionsAndFieldsTheBuilderFills) {
    Definition definition = ParseDefinitionFile(kSample);
    EXPECT_DOUBLE_EQ(definition.page.width, 210);
    EXPECT_DOUBLE_EQ(definition.page.height, 297);
    const std::vector<std::pair<const char*, std::vector<const char*>>> wanted = {
        {"Header", {"reportlogo", "Name", "Address1", "Address2", "Address3", "period"}},
        {"PageHeader", {}},
        {"detail", {"From", "To", "rent", "DueDate", "paid", "paydate", "due"}},
        {"footer", {"totalrent", "totalpaid", "total"}},
        {"GroupHeader", {"GroupProperty"}},
    };
    for (const auto& [section, fields] : wanted) {
        auto index = definition.FindSection(section);
        ASSERT_TRUE(index) << section;
        EXPECT_EQ(definition.sections[*index].name, section);
        for (const char* field : fields) {
            auto found = definition.sections[*index].FindField(field);
            ASSERT_TRUE(found) << section << "." << field;
            EXPECT_EQ(definition.sections[*index].fields[*found].name, field);
        }
    }
    const auto& header = definition.sections[*definition.FindSection("Header")];
    EXPECT_EQ(header.fields[*header.FindField("reportlogo")].kind, FieldKind::Image);
    const auto& detail = definition.sections[*definition.FindSection("detail")];
    for (const char* amount : {"rent", "paid", "due"})
        EXPECT_EQ(detail.fields[*detail.FindField(amount)].style.align, Align::Right) << amount;
}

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
    report->EndReport();
    const auto pages = testing::PdfPages(settings.pdfPath);
    ASSERT_EQ(pages.size(), 1u);
    for (const char* text : {"Rent Summary", "Ann Example", "01/05/2025 to 30/04/2026", "Balance", "650.00",
                             "Totals", "Page 1 of 1"})
        EXPECT_NE(pages[0].find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace printwell
