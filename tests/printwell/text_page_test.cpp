// The terminal preview's page as text: texts at their places scaled to the
// columns, alignment, rules, pictures and the page footer.
#include "printwell/text_page.h"

#include <gtest/gtest.h>

#include "support.h"

namespace printwell {
namespace {

// A 100 x 50 mm page without margins: at 100 columns and 5 mm per row one
// column is one millimetre and one row five.
const char* kSmallPage = R"(
[page]
size = [100, 50]
margins = 0
[page_footer]
text = "Page {page} of {pages}"
height = 5
[[section]]
name = "Line"
height = 5
field = [
  { name = "Left", x = 10, width = 30, height = 5 },
  { name = "Right", x = 60, width = 30, height = 5, align = "right" },
  { name = "Logo", kind = "image", x = 40, width = 15, height = 5 },
]
[[section]]
name = "Rule"
height = 5
line = [{ x1 = 0, y1 = 4, x2 = 9, y2 = 4 }]
field = [{ name = "Text", x = 10, width = 30, height = 5 }]
)";

TEST(TextPageTest, PlacesTextsWhereThePageHasThem) {
    Definition definition = ParseDefinition(kSmallPage, "small.rdn");
    std::vector<Page> pages(2);
    pages[0].sections.push_back({0, 0, 5, {"alpha", "12.50", ""}});
    pages[0].sections.push_back({0, 10, 5, {"beta", "1234.50", "logo.png"}});
    pages[1].sections.push_back({0, 0, 5, {"gamma", "", ""}});

    const auto rows = TextPage(definition, pages, 0, 100, 5);
    ASSERT_EQ(rows.size(), 10u);  // 50 mm at 5 mm a row
    EXPECT_EQ(rows[0], std::string(10, ' ') + "alpha" + std::string(85 - 15, ' ') + "12.50");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2].substr(10, 4), "beta");
    EXPECT_EQ(rows[2].substr(40, 9), "[picture]");
    EXPECT_EQ(rows[2].size(), 90u);  // right-aligned: ends at the box's right edge
    EXPECT_EQ(rows[2].substr(83), "1234.50");
    EXPECT_EQ(rows[9].find("Page 1 of 2"), (100 - 11) / 2u);  // centred footer

    const auto second = TextPage(definition, pages, 1, 100, 5);
    EXPECT_EQ(second[0].substr(10), "gamma");
    EXPECT_NE(second[9].find("Page 2 of 2"), std::string::npos);
}

TEST(TextPageTest, RulesAreDrawnAndScaleFollowsTheColumns) {
    Definition definition = ParseDefinition(kSmallPage, "small.rdn");
    std::vector<Page> pages(1);
    pages[0].sections.push_back({1, 0, 5, {"alpha"}});
    const auto rows = TextPage(definition, pages, 0, 50, 5);    // two millimetres a column
    EXPECT_EQ(rows[0], "\u2500\u2500\u2500\u2500\u2500alpha");  // the 0-9 mm rule, then the text at 10 mm
}

TEST(TextPageTest, ControlCharactersFromTheDataCannotReachTheTerminal) {
    Definition definition = ParseDefinition(kSmallPage, "small.rdn");
    std::vector<Page> pages(1);
    pages[0].sections.push_back({0,
                                 0,
                                 5,
                                 {"a\x1b]2;owned\x07"
                                  "b\r",
                                  "", ""}});
    const auto rows = TextPage(definition, pages, 0, 100, 5);
    EXPECT_EQ(rows[0], std::string(10, ' ') + "a ]2;owned b");
    EXPECT_EQ(PrintableText("x\x1b[2J\xc2\x9by\tz"), "x [2J y z");
}

TEST(TextPageTest, AMultiLineFieldShowsItsLinesWithoutTheEmptyOnes) {
    Definition definition = ParseDefinition(R"(
[page]
size = [100, 50]
margins = 0
[[section]]
name = "Address"
height = 15
field = [
  { name = "Street", x = 10, width = 60, height = 15, lines = ["Street", "Area", "Town"], drop_empty_lines = true },
  { name = "Area" },
  { name = "Town" },
]
)",
                                            "address.rdn");
    std::vector<Page> pages(1);
    pages[0].sections.push_back({0, 0, 15, {"1 High Street", "", "Bristol"}});
    const auto rows = TextPage(definition, pages, 0, 100, 5);
    EXPECT_EQ(rows[0], std::string(10, ' ') + "1 High Street");
    EXPECT_EQ(rows[1], std::string(10, ' ') + "Bristol");  // no blank line, and no line of its own
    EXPECT_EQ(rows[2], "");
}

TEST(TextPageTest, TheFinestRowKeepsEveryPrintedLineApart) {
    Definition definition = ParseDefinition(testing::kFixtureDefinition, "fixture.rdn");
    std::vector<Page> pages(1);
    pages[0].sections.push_back({0, 10, testing::kFixtureHeaderHeight, {"Title", ""}});
    pages[0].sections.push_back({2, 30, testing::kFixtureDetailHeight, {"one", ""}});
    EXPECT_DOUBLE_EQ(FinestRowHeight(definition, pages), testing::kFixtureDetailHeight);
}

}  // namespace
}  // namespace printwell
