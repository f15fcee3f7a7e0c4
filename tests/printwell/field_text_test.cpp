// What a field shows: its own text, or a multi-line field's lines, without
// the blank ones when it drops them; and the height a growing section takes
// for what is shown.
#include "printwell/field_text.h"

#include <gtest/gtest.h>

#include "printwell/report.h"
#include "support.h"

namespace printwell {
namespace {

// "Own" shows its own text; "Joined" the three others, one below the other.
SectionDefinition Section(bool joinedDropsEmptyLines, bool ownDropsEmptyLines) {
    SectionDefinition section;
    section.fields.resize(5);
    section.fields[0].dropEmptyLines = ownDropsEmptyLines;
    section.fields[1].lines = {2, 3, 4};
    section.fields[1].dropEmptyLines = joinedDropsEmptyLines;
    for (std::size_t i : {2, 3, 4}) section.fields[i].shownAlone = false;
    return section;
}

struct ShownCase {
    const char* what;
    bool dropEmptyLines;
    std::vector<std::string> texts;  // own, joined, and the three lines
    std::size_t field;
    const char* shown;
};

TEST(FieldTextTest, ShowsTheTextOrTheLinesWithoutTheEmptyOnes) {
    const ShownCase cases[] = {
        {"a field's own text", false, {"one\n\ntwo", "", "a", "b", "c"}, 0, "one\n\ntwo"},
        {"its own text without blank lines",
         true,
         {"one\n\n  \ntwo\r\n\nthree\n", "", "", "", ""},
         0,
         "one\ntwo\nthree"},
        {"the lines of a multi-line field",
         false,
         {"", "ignored", "1 High St", "", "Bristol"},
         1,
         "1 High St\n\nBristol"},
        {"its lines without the empty one",
         true,
         {"", "", "1 High St", "", "Bristol"},
         1,
         "1 High St\nBristol"},
        {"a line of several lines",
         true,
         {"", "", "Flat 2\n\nThe Mill", " ", "Bristol"},
         1,
         "Flat 2\nThe Mill\nBristol"},
        {"nothing at all", true, {"", "", "", "\n", " "}, 1, ""},
    };
    for (const ShownCase& c : cases) {
        const SectionDefinition section = Section(c.dropEmptyLines, c.dropEmptyLines);
        std::string scratch;
        EXPECT_EQ(ShownText(section, c.texts, c.field, scratch), c.shown) << c.what;
        EXPECT_EQ(ShowsNothing(section, c.texts, c.field), std::string(c.shown).empty()) << c.what;
    }
}

TEST(FieldTextTest, AGrowingSectionTakesTheHeightOfTheLinesShown) {
    testing::TempFolder folder;
    const std::string path = testing::WriteFile(folder.file("address.rdn"), R"(
[[section]]
name = "Address"
height = "auto"
field = [
  { name = "Street", width = 80, height = 5, wrap = true, lines = ["Street", "Area", "Town"], drop_empty_lines = true },
  { name = "Area" },
  { name = "Town" },
]
)");
    auto report = CreateReport(OutputSettings{});
    report->LoadDefinition(path);
    auto address = report->GetSection("Address");
    auto print = [&](const char* area) {
        address->GetField("Street")->SetText("1 High Street");
        address->GetField("Area")->SetText(area);
        address->GetField("Town")->SetText("Bristol");
        report->PrintSection("Address");
    };
    print("Northside");
    print("");
    const auto& placed = report->Pages().at(0).sections;
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_NEAR(placed[1].height / placed[0].height, 2.0 / 3.0, 0.02);  // two lines instead of three
    EXPECT_EQ(placed[1].texts, (std::vector<std::string>{"1 High Street", "", "Bristol"}));  // as given
}

}  // namespace
}  // namespace printwell
