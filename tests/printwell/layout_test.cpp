// Page layout: sections one below the other, a new page when a section does
// not fit, the page header repeated at the top of each new page once it has
// been printed, and growing sections.
#include <gtest/gtest.h>

#include <cmath>

#include "printwell/page_layout.h"
#include "printwell/report.h"
#include "support.h"

namespace printwell {
namespace {

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = testing::WriteFile(folder_.file("fixture.rdn"), testing::kFixtureDefinition);
        report_ = CreateReport(OutputSettings{});
        report_->LoadDefinition(path_);
    }

    void PrintDetail(int number) {
        auto detail = report_->GetSection("Detail");
        detail->GetField("Item")->SetText("Item " + std::to_string(number));
        report_->PrintSection(detail->Name());
    }

    std::string SectionName(const PlacedSection& placed) { return definition_.sections[placed.section].name; }

    testing::TempFolder folder_;
    std::string path_;
    std::shared_ptr<Report> report_;
    Definition definition_ = ParseDefinition(testing::kFixtureDefinition, "fixture.rdn");
};

TEST_F(LayoutTest, SectionsGoBelowEachOther) {
    report_->PrintSection("Header");
    report_->PrintSection("PageHeader");
    PrintDetail(1);
    const auto& pages = report_->Pages();
    ASSERT_EQ(pages.size(), 1u);
    const auto& placed = pages[0].sections;
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_DOUBLE_EQ(placed[0].top, definition_.ContentTop());
    EXPECT_DOUBLE_EQ(placed[1].top, placed[0].top + testing::kFixtureHeaderHeight);
    EXPECT_DOUBLE_EQ(placed[2].top, placed[1].top + testing::kFixturePageHeaderHeight);
    EXPECT_EQ(placed[2].texts, (std::vector<std::string>{"Item 1", ""}));
}

TEST_F(LayoutTest, ANewPageStartsWithThePageHeaderOnceItHasBeenPrinted) {
    report_->PrintSection("Header");
    report_->PrintSection("PageHeader");
    const int details = 80;
    for (int i = 1; i <= details; ++i) PrintDetail(i);

    // How many detail lines each page takes, from the fixture's geometry.
    const double printable = testing::kFixturePrintableHeight;
    const int firstPage = static_cast<int>(
        std::floor((printable - testing::kFixtureHeaderHeight - testing::kFixturePageHeaderHeight) /
                   testing::kFixtureDetailHeight));
    const int laterPages = static_cast<int>(
        std::floor((printable - testing::kFixturePageHeaderHeight) / testing::kFixtureDetailHeight));

    const auto& pages = report_->Pages();
    const int expectedPages = 1 + static_cast<int>(std::ceil(double(details - firstPage) / laterPages));
    ASSERT_EQ(static_cast<int>(pages.size()), expectedPages);
    int next = 1;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto& placed = pages[p].sections;
        std::size_t first = 0;
        if (p == 0) {
            EXPECT_EQ(SectionName(placed[0]), "Header");
            first = 1;
        }
        ASSERT_EQ(SectionName(placed[first]), "PageHeader") << "page " << p + 1;
        EXPECT_DOUBLE_EQ(placed[first].top, p == 0 ? definition_.ContentTop() + testing::kFixtureHeaderHeight
                                                   : definition_.ContentTop());
        const int expectedDetails = p == 0 ? firstPage : std::min(laterPages, details - next + 1);
        ASSERT_EQ(static_cast<int>(placed.size() - first - 1), expectedDetails) << "page " << p + 1;
        for (std::size_t i = first + 1; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].texts[0], "Item " + std::to_string(next++));
            EXPECT_LE(placed[i].top + placed[i].height, definition_.ContentBottom() + 1e-9);
        }
    }
    EXPECT_EQ(next, details + 1);
}

TEST_F(LayoutTest, NoPageHeaderBeforeItHasBeenPrinted) {
    const int details = 40;  // more than one page holds
    for (int i = 1; i <= details; ++i) PrintDetail(i);
    const auto& pages = report_->Pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(SectionName(pages[1].sections[0]), "Detail");
    EXPECT_DOUBLE_EQ(pages[1].sections[0].top, definition_.ContentTop());
}

TEST_F(LayoutTest, ThePageHeaderRepeatsWithTheTextsItWasPrintedWith) {
    // A page header with a field, in a definition of its own.
    const std::string path = testing::WriteFile(folder_.file("header.rdn"), R"(
[page]
size = [100, 60]
margins = 5
[[section]]
name = "PageHeader"
height = 10
field = [{ name = "Caption", width = 50, height = 10 }]
[[section]]
name = "Line"
height = 10
)");
    report_->LoadDefinition(path);
    auto header = report_->GetSection("pageheader");
    header->GetField("caption")->SetText("Tenant A");
    report_->PrintSection("PageHeader");
    header->Clear();
    for (int i = 0; i < 8; ++i) report_->PrintSection("Line");  // 50 mm per page: header + 4 lines
    const auto& pages = report_->Pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].sections[0].section, 0u);
    EXPECT_EQ(pages[1].sections[0].texts, std::vector<std::string>{"Tenant A"});
    EXPECT_EQ(pages[1].sections.size(), 1u + 4u);
}

TEST_F(LayoutTest, AGrowingSectionTakesTheHeightOfItsText) {
    auto memo = report_->GetSection("Memo");
    for (const char* text : {"one", "one\ntwo", "one\ntwo\nthree\nfour"}) {
        memo->GetField("Body")->SetText(text);
        report_->PrintSection("Memo");
    }
    const auto& placed = report_->Pages()[0].sections;
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_DOUBLE_EQ(placed[0].height, 5);  // one line fits the 5 mm box
    EXPECT_GT(placed[1].height, 5);
    EXPECT_NEAR(placed[2].height / placed[1].height, 2.0, 0.05);  // twice the lines, twice the height
    EXPECT_DOUBLE_EQ(placed[2].top, placed[1].top + placed[1].height);
}

// Pages of 50 mm that hold a 10 mm page header and four 10 mm lines.
const char* kKeepingDefinition = R"(
[page]
size = [100, 60]
margins = 5
[[section]]
name = "PageHeader"
height = 10
[[section]]
name = "Line"
height = 10
field = [{ name = "Text", width = 50, height = 10 }]
[[section]]
name = "Totals"
height = 10
keep_with_previous = true
[[section]]
name = "Group"
height = 10
page_header = true
keep_with_next = true
field = [{ name = "Title", width = 50, height = 10 }]
)";

class KeepingLayoutTest : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        report_->LoadDefinition(testing::WriteFile(folder_.file("keeping.rdn"), kKeepingDefinition));
        keeping_ = ParseDefinition(kKeepingDefinition, "keeping.rdn");
    }

    void Line(const std::string& text) {
        report_->GetSection("Line")->GetField("Text")->SetText(text);
        report_->PrintSection("Line");
    }

    // Each page as its prints: the section's name, and the first text when it has one.
    std::vector<std::vector<std::string>> Pages() {
        std::vector<std::vector<std::string>> pages;
        for (const Page& page : report_->Pages()) {
            auto& names = pages.emplace_back();
            double cursor = keeping_.ContentTop();
            for (const PlacedSection& placed : page.sections) {
                const std::string& name = keeping_.sections[placed.section].name;
                names.push_back(placed.texts.empty() ? name : name + " " + placed.texts[0]);
                EXPECT_DOUBLE_EQ(placed.top, cursor) << name;  // one below the other
                cursor += placed.height;
            }
            EXPECT_LE(cursor, keeping_.ContentBottom() + 1e-9);
        }
        return pages;
    }

    Definition keeping_;
};

TEST_F(KeepingLayoutTest, TotalsThatDoNotFitTakeTheLastLineAlong) {
    report_->PrintSection("PageHeader");
    for (const char* text : {"1", "2", "3", "4"}) Line(text);  // the page is full
    report_->PrintSection("Totals");
    EXPECT_EQ(Pages(), (std::vector<std::vector<std::string>>{{"PageHeader", "Line 1", "Line 2", "Line 3"},
                                                              {"PageHeader", "Line 4", "Totals"}}));
}

TEST_F(KeepingLayoutTest, TotalsThatFitStayWhereTheyAre) {
    report_->PrintSection("PageHeader");
    for (const char* text : {"1", "2", "3"}) Line(text);
    report_->PrintSection("Totals");
    EXPECT_EQ(
        Pages(),
        (std::vector<std::vector<std::string>>{{"PageHeader", "Line 1", "Line 2", "Line 3", "Totals"}}));
}

TEST_F(KeepingLayoutTest, AGroupHeadingGoesWithItsFirstLineAndStandsAtTheTopOfTheNextPages) {
    report_->PrintSection("PageHeader");
    for (const char* text : {"1", "2", "3"}) Line(text);
    report_->GetSection("Group")->GetField("Title")->SetText("Charges");
    report_->PrintSection("Group");  // fits, as the last print of the page
    report_->GetSection("Group")->Clear();
    for (const char* text : {"a", "b", "c", "d", "e"}) Line(text);
    report_->PrintSection("Totals");
    EXPECT_EQ(Pages(), (std::vector<std::vector<std::string>>{
                           {"PageHeader", "Line 1", "Line 2", "Line 3"},
                           // The heading in place of the page header, not below it.
                           {"Group Charges", "Line a", "Line b", "Line c", "Line d"},
                           // Repeated with the text it was printed with, instead of the page header.
                           {"Group Charges", "Line e", "Totals"}}));
}

TEST_F(KeepingLayoutTest, APageHeaderPrintedAtTheTopOfAPageTakesThePlaceOfTheRepeatedOne) {
    report_->PrintSection("PageHeader");
    for (const char* text : {"1", "2", "3", "4"}) Line(text);
    report_->GetSection("Group")->GetField("Title")->SetText("Charges");
    report_->PrintSection("Group");  // does not fit: a new page, where it replaces the page header
    Line("a");
    EXPECT_EQ(Pages(),
              (std::vector<std::vector<std::string>>{{"PageHeader", "Line 1", "Line 2", "Line 3", "Line 4"},
                                                     {"Group Charges", "Line a"}}));
}

TEST_F(KeepingLayoutTest, PrintsThatKeepTogetherBeyondAPageStayWhereTheyAre) {
    // Totals keep with the heading before them, which keeps with them: the
    // whole page body is one block, so the next print starts the next page.
    report_->GetSection("Group")->GetField("Title")->SetText("G");
    report_->PrintSection("Group");
    for (int i = 0; i < 4; ++i) report_->PrintSection("Totals");
    report_->PrintSection("Totals");
    const auto pages = Pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], (std::vector<std::string>{"Group G", "Totals", "Totals", "Totals", "Totals"}));
    EXPECT_EQ(pages[1], (std::vector<std::string>{"Group G", "Totals"}));
}

TEST_F(LayoutTest, LoadingADefinitionStartsANewReport) {
    PrintDetail(1);
    report_->LoadDefinition(path_);
    ASSERT_EQ(report_->Pages().size(), 1u);
    EXPECT_TRUE(report_->Pages()[0].sections.empty());
}

}  // namespace
}  // namespace printwell
