// Group layouts: what a group heading's [[section.group_layout]] tables make
// of the sections printed under it (their fields moved, restyled or hidden,
// their drawings and height replaced), when a layout applies, that the
// client and the trace see the same sections and fields either way, and the
// error each kind of bad layout gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.h"
#include "printwell/definition.h"
#include "printwell/definition_bounds.h"
#include "printwell/errors.h"
#include "printwell/page_layout.h"
#include "printwell/report.h"
#include "support.h"

namespace printwell {
namespace {

using tallyleaf::platform::Error;
using ::testing::AllOf;
using ::testing::HasSubstr;

// A5, 10 mm margins, no footer: 190 mm printable. "Line" is printed as a
// row of the table and, under "Group", as a row of the group's own table.
const char* const kGroupDefinition = R"(
[page]
size = "A5"
margins = 10

[[section]]
name = "PageHeader"
height = 10

[[section]]
name = "Line"
height = 40
field = [
  { name = "When", x = 0, width = 20, height = 5 },
  { name = "What", x = 25, width = 20, height = 5 },
  { name = "Amount", x = 50, width = 20, height = 5, align = "right" },
  { name = "Note", x = 75, width = 20, height = 5 },
]
  [[section.label]]
  text = "row"
  width = 5
  height = 5
  [[section.line]]
  x1 = 0
  y1 = 5
  x2 = 128
  y2 = 5

[[section]]
name = "Group"
height = 10
page_header = true
  [[section.group_layout]]
  section = "line"
  height = 45
  field = [
    { name = "what", x = 0, width = 60, weight = "bold" },
    { name = "When", x = 65, align = "right" },
    { name = "Note", hidden = true },
  ]
  [[section.group_layout]]
  section = "Totals"
    [[section.group_layout.label]]
    text = "Total of the group"
    x = 0
    width = 40
    height = 5

[[section]]
name = "Totals"
height = 10
keep_with_previous = true
field = [{ name = "Sum", x = 50, width = 20, height = 5, align = "right" }]
  [[section.label]]
  text = "Total"
  width = 20
  height = 5
)";

// The definition is parsed from the string for every test, since googletest builds a new fixture
// object each time; "group.rdn" is only the name handed to the parser, and no such file is
// written.
class GroupLayoutTest : public ::testing::Test {
protected:
    std::size_t Named(const char* name) const { return definition_.FindSection(name).value(); }
    // LookUnder takes and returns positions in the same `sections` vector, so a look is read like
    // any other section. The reference points into `definition_` and is valid only as long as the
    // fixture keeps it unchanged.
    const SectionDefinition& LookOfLineUnderGroup() const {
        return definition_.sections[definition_.sections[Named("Group")].LookUnder(Named("Line"))];
    }

    Definition definition_ = ParseDefinition(kGroupDefinition, "group.rdn");
};

// Checks the parsed result alone, with no printing: each look must be a full copy of its section
// in which only the keys given by the layout differ. The checks go field by field so that a key
// copied wrongly, or reset to its default, shows up where it happens.
TEST_F(GroupLayoutTest, ALayoutIsItsSectionWithWhatTheLayoutChanges) {
    ASSERT_EQ(definition_.NamedSectionCount(), 4u);
    // The four named sections take 0 to 3, so the looks are 4 and 5. NamedSectionCount is the
    // border between the two, and it does not grow with the number of layouts.
    ASSERT_EQ(definition_.sections.size(), 6u);  // and one look each for "Line" and "Totals"
    EXPECT_TRUE(definition_.sections[Named("Group")].IsGroupHeading());
    EXPECT_FALSE(definition_.sections[Named("Line")].IsGroupHeading());
    // A section the heading has no layout for is itself under it.
    EXPECT_EQ(definition_.sections[Named("Group")].LookUnder(Named("PageHeader")), Named("PageHeader"));
    // "Line" is no heading and has no layouts, so any section asked for under it comes back as
    // itself, even "Totals", which does have a look under "Group".
    EXPECT_EQ(definition_.sections[Named("Line")].LookUnder(Named("Totals")), Named("Totals"));

    const SectionDefinition& line = definition_.sections[Named("Line")];
    const SectionDefinition& look = LookOfLineUnderGroup();
    // The layout names its section "line"; the look still carries the name as the section spells
    // it.
    EXPECT_EQ(look.name, "Line");
    // 45 comes from the layout, in place of the section's 40.
    EXPECT_DOUBLE_EQ(look.height, 45);
    // A look has no layouts of its own, so printing one cannot start another group.
    EXPECT_FALSE(look.IsGroupHeading());
    // The layout lists "what", "When" and "Note" in that order and leaves out "Amount", yet the
    // look must have all four fields in the section's order. Texts are matched to fields by
    // position, so a look with fewer or reordered fields would show a text in the wrong box.
    ASSERT_EQ(look.fields.size(), line.fields.size());
    for (std::size_t i = 0; i < line.fields.size(); ++i) EXPECT_EQ(look.fields[i].name, line.fields[i].name);
    // "What", named in another case: moved and widened, bold, its height kept.
    const FieldDefinition& what = look.fields[1];
    EXPECT_DOUBLE_EQ(what.box.x, 0);
    EXPECT_DOUBLE_EQ(what.box.width, 60);
    EXPECT_DOUBLE_EQ(what.box.height, 5);
    // "bold" in the layout is read as weight 700. The alignment checked next is given neither by
    // the section nor by the layout, so it stays at left.
    EXPECT_EQ(what.style.font.weight, 700);
    EXPECT_EQ(what.style.align, Align::Left);
    // "When": moved and right-aligned, its width kept.
    EXPECT_DOUBLE_EQ(look.fields[0].box.x, 65);
    EXPECT_DOUBLE_EQ(look.fields[0].box.width, 20);
    EXPECT_EQ(look.fields[0].style.align, Align::Right);
    // "Amount" not named: as the section has it. "Note" hidden.
    EXPECT_DOUBLE_EQ(look.fields[2].box.x, 50);
    EXPECT_EQ(look.fields[2].style.align, Align::Right);
    EXPECT_TRUE(look.fields[2].shownAlone);
    // Hiding a field clears `shownAlone` and leaves the field in the list, so the positions of the
    // other fields and of their texts do not shift.
    EXPECT_FALSE(look.fields[3].shownAlone);
    // No drawings of its own: the section's stay.
    ASSERT_EQ(look.labels.size(), 1u);
    // Drawings are replaced as a whole or not at all: this layout gives none, so the label "row"
    // and the one line are carried over from the section.
    EXPECT_EQ(look.labels[0].text, "row");
    EXPECT_EQ(look.lines.size(), 1u);
    // The section itself is untouched.
    EXPECT_DOUBLE_EQ(line.fields[1].box.x, 25);
    EXPECT_TRUE(line.fields[3].shownAlone);
    EXPECT_DOUBLE_EQ(line.height, 40);

    // "Totals", defined after its heading: drawings of its own replace the
    // section's; its height and flags are the section's.
    const SectionDefinition& totals =
        definition_.sections[definition_.sections[Named("Group")].LookUnder(Named("Totals"))];
    // One label and not two: the layout's label takes the place of "Total" and is not added to it.
    ASSERT_EQ(totals.labels.size(), 1u);
    EXPECT_EQ(totals.labels[0].text, "Total of the group");
    EXPECT_DOUBLE_EQ(totals.height, 10);
    EXPECT_TRUE(totals.keepWithPrevious);
}

// Drives PageLayout directly, without a report, so that the position placed for each print can be
// compared with the look expected at that moment.
TEST_F(GroupLayoutTest, PrintsUnderTheHeadingTakeItsLayoutUntilAPageHeaderIsPrinted) {
    PageLayout layout(definition_);
    const std::size_t line = Named("Line"), group = Named("Group"), totals = Named("Totals");
    const std::size_t lineLook = definition_.sections[group].LookUnder(line);
    const std::size_t totalsLook = definition_.sections[group].LookUnder(totals);
    // Does what a print does, in the order it needs: LookOf is asked first, because placing a
    // heading or a page header changes the answer for later prints. The height is that of the
    // look, 45 and not 40 for a line under the heading. Four empty texts are enough for "Line",
    // which has the most fields.
    auto print = [&](std::size_t section) {
        const std::size_t look = layout.LookOf(section);
        layout.Place(look, definition_.sections[look].height, std::vector<std::string>(4));
        return look;
    };
    EXPECT_EQ(print(Named("PageHeader")), Named("PageHeader"));
    EXPECT_EQ(print(line), line);  // before the heading
    EXPECT_EQ(print(totals), totals);
    EXPECT_EQ(print(group), group);
    // Enough lines to go over a page: the heading repeats at the top of the
    // next one, and its layout still applies there.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(print(line), lineLook) << i;
    EXPECT_EQ(print(totals), totalsLook);
    // On page 1 the first four prints take 10 + 40 + 10 + 10 = 70 mm, and two lines of 45 bring it
    // to 160; a third would need 205 of the 190 mm. Page 2 holds the repeated heading, the other
    // three lines and the totals: 10 + 135 + 10 = 155 mm.
    ASSERT_EQ(layout.Pages().size(), 2u);
    EXPECT_EQ(layout.Pages()[1].sections.front().section, group);
    EXPECT_EQ(layout.Pages()[1].sections.back().section, totalsLook);
    // A page header ends the group.
    EXPECT_EQ(print(Named("PageHeader")), Named("PageHeader"));
    // The page header brings page 2 to 165 mm, so this line of 40 mm no longer fits there. Its
    // look is settled before it is placed, so the check does not depend on the page it lands on.
    EXPECT_EQ(print(line), line);
}

TEST_F(GroupLayoutTest, TheClientAndTheTraceSeeTheSameSectionsAndFields) {
    // The same prints, with the group layouts and without them: the same
    // trace, byte for byte; only the pages differ.
    testing::TempFolder folder;
    // Cuts everything from the first layout table up to the "Totals" section, so "Group" keeps its
    // height and `page_header` and loses only its layouts. The two search texts must match
    // kGroupDefinition exactly, spaces included; the count of four sections below confirms that
    // the cut took out the layouts and no section.
    std::string plain = kGroupDefinition;
    plain.replace(plain.find("  [[section.group_layout]]"),
                  plain.find("[[section]]\nname = \"Totals\"") - plain.find("  [[section.group_layout]]"),
                  "");
    ASSERT_EQ(ParseDefinition(plain, "plain.rdn").sections.size(), 4u);
    std::vector<std::string> traces;
    std::vector<std::vector<std::size_t>> printed;
    for (const std::string& text : {std::string(kGroupDefinition), plain}) {
        // Both runs write their definition to the same path, so the file name cannot make the
        // traces differ. The trace files are told apart by `traces.size()`, which is 0 in the
        // first run and 1 in the second.
        const std::string definition = testing::WriteFile(folder.file("group.rdn"), text);
        const std::string trace = folder.file("run" + std::to_string(traces.size()) + ".jsonl");
        OutputSettings settings;
        settings.sideTracePath = trace;
        settings.mode = modes::kTraceFile;
        auto report = CreateReport(settings);
        report->LoadDefinition(definition);
        report->PrintSection("Group");
        // The client asks for "line" after the heading has been printed and still gets the named
        // section with all its fields, "Note" among them. Names are found whatever their case,
        // here and in "TOTALS" below.
        auto line = report->GetSection("line");
        line->GetField("When")->SetText("05/01/2026");
        line->GetField("What")->SetText("Window cleaning");
        line->GetField("Amount")->SetText("42.00");
        line->GetField("Note")->SetText("never shown under the heading");
        report->PrintSection("Line");
        report->GetSection("Totals")->GetField("Sum")->SetText("42.00");
        report->PrintSection("TOTALS");
        // The positions are copied out while the report is still open; the trace file is read only
        // after EndReport.
        auto& sections = printed.emplace_back();
        for (const PlacedSection& placed : report->Pages().at(0).sections) sections.push_back(placed.section);
        report->EndReport();
        std::string lines;
        for (const std::string& event : testing::ReadLines(trace)) lines += event + "\n";
        traces.push_back(lines);
    }
    // This equality alone would also hold if both traces lacked the line's fields, so the next
    // check looks for the text itself: the fields in the section's order, with the hidden "Note"
    // and its value included.
    EXPECT_EQ(traces[0], traces[1]);
    EXPECT_THAT(traces[0],
                HasSubstr(R"("section":"Line","fields":{"When":"05/01/2026","What":"Window )"
                          R"(cleaning","Amount":"42.00","Note":"never shown under the heading"})"));
    // 4 and 5 are the looks of "Line" and "Totals". Without layouts the same prints give the
    // sections themselves, 1 and 3.
    EXPECT_EQ(printed[0], (std::vector<std::size_t>{2, 4, 5}));  // the heading, then the two looks
    EXPECT_EQ(printed[1], (std::vector<std::size_t>{2, 1, 3}));
}

// The text is set once and stays in the field for both prints of "Note", so the difference in
// height can come only from the box that the text is measured in.
TEST(GroupLayoutHeightTest, AGrowingSectionIsMeasuredWithTheBoxesOfItsLayout) {
    // A wrapping note 20 mm wide takes several lines; under the heading,
    // 120 mm wide, one, in its 5 mm box.
    const char* definition = R"(
[page]
size = "A5"
margins = 10
[[section]]
name = "Note"
field = [{ name = "Text", width = 20, height = 5, wrap = true, size = 10 }]
[[section]]
name = "Group"
height = 5
group_layout = [{ section = "Note", field = [{ name = "Text", width = 120 }] }]
)";
    testing::TempFolder folder;
    auto report = CreateReport(OutputSettings{});
    report->LoadDefinition(testing::WriteFile(folder.file("note.rdn"), definition));
    report->GetSection("Note")->GetField("Text")->SetText("one two three four five six seven eight");
    report->PrintSection("Note");
    report->PrintSection("Group");
    report->PrintSection("Note");
    const auto& placed = report->Pages().at(0).sections;
    ASSERT_EQ(placed.size(), 3u);
    // More than two boxes of 5 mm, and no exact figure, because the number of wrapped lines
    // depends on the font. The last print can be exact: its single line fits the box, so the
    // height of the box counts.
    EXPECT_GT(placed[0].height, 2 * 5.0);
    EXPECT_DOUBLE_EQ(placed[2].height, 5.0);
}

// The limit counts copies over the whole definition, not per heading. A layout that changes
// nothing still copies all the fields and drawings of its section, so a short text could otherwise
// ask for a very large definition.
TEST(GroupLayoutBoundsTest, WhatAllLayoutsTogetherHoldIsBounded) {
    // A section of 9,999 fields and a line laid out under five headings:
    // its looks hold 50,000 copies, the most there may be; a sixth is
    // refused.
    constexpr int kItems = 10'000;
    // Ties the sizes used here to the real limit: if kMaxGroupLayoutItems changes, the test stops
    // compiling instead of testing beside the border. The "50000" in the expected message must
    // then change too.
    static_assert(kMaxGroupLayoutItems == 5 * kItems);
    std::string text =
        "[[section]]\nname = \"Wide\"\nheight = 5\nline = [{ x1 = 0, y1 = 1, x2 = 10, y2 = 1 }]\nfield = [\n";
    // Starts at 1, so it adds 9,999 fields; with the one line above they make 10,000 items. Each
    // field has a line of its own in the text, which the expected line number below relies on.
    for (int i = 1; i < kItems; ++i) text += "{name=\"f" + std::to_string(i) + "\",width=1,height=1},\n";
    text += "]\n";
    // Each heading adds exactly three lines, the last of them its layout.
    auto withHeadings = [&](int headings) {
        std::string all = text;
        for (int i = 0; i < headings; ++i)
            all += "[[section]]\nname = \"G" + std::to_string(i) +
                   "\"\ngroup_layout = [{ section = \"Wide\" }]\n";
        return all;
    };
    // The section "Wide", five headings and five looks make 11. Exactly 50,000 items are still
    // accepted.
    EXPECT_EQ(ParseDefinition(withHeadings(5), "wide.rdn").sections.size(), 1u + 5 + 5);
    try {
        ParseDefinition(withHeadings(6), "wide.rdn");
        FAIL() << "six looks of 10,000 items were read";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kDefinitionInvalid);
        // "Wide" takes 5 lines up to `field = [`, 9,999 for the fields and one for the closing
        // bracket: 10,005. Six headings of three lines end at 10,023, the layout of the sixth
        // heading, which is the one that goes over the limit.
        EXPECT_THAT(
            e.description(),
            AllOf(HasSubstr("wide.rdn"), HasSubstr("line " + std::to_string(kItems + 5 + 3 * 6)),
                  HasSubstr(
                      "the group layouts hold more than 50000 fields, labels, lines and boxes together")));
    }
}

// The sections every bad layout below is added to: the layouts go into
// "Group", from line 15 on.
const char* const kBase = R"([[section]]
name = "Line"
field = [
  { name = "A", width = 20, height = 5 },
  { name = "B", x = 30, width = 20, height = 5, lines = ["B", "C"] },
  { name = "C" },
]
[[section]]
name = "PageHeader"
[[section]]
name = "Other"
group_layout = [{ section = "Line" }]
[[section]]
name = "Group"
)";

struct BadLayout {
    const char* what;
    const char* layout;   // added after kBase
    const char* line;     // "line N" expected in the description
    const char* message;  // what is wrong, as the description says it
};

// googletest finds this by argument lookup, so it has to be in the same namespace as BadLayout. It
// makes a failure show the name of the case instead of the bytes of the struct.
void PrintTo(const BadLayout& c, std::ostream* out) { *out << c.what; }

class BadGroupLayoutTest : public ::testing::TestWithParam<BadLayout> {};

// Reads from a real file, unlike the tests above, so that the full path can be looked for in the
// description. An exception of another type is not caught here and fails the case as well.
TEST_P(BadGroupLayoutTest, NamesTheFileTheLineAndTheKey) {
    const BadLayout& c = GetParam();
    testing::TempFolder folder;
    const std::string path = testing::WriteFile(folder.file("bad.rdn"), std::string(kBase) + c.layout);
    try {
        ParseDefinitionFile(path);
        FAIL() << "no error for " << c.what;
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kDefinitionInvalid) << e.description();
        EXPECT_EQ(e.source(), kErrorSource);
        EXPECT_THAT(e.description(), AllOf(HasSubstr(path), HasSubstr(c.line), HasSubstr(c.message),
                                           HasSubstr("Correct the definition file.")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadGroupLayoutTest,
    ::testing::Values(
        BadLayout{"unknown section", "[[section.group_layout]]\nsection = \"Lines\"\n", "line 16",
                  "'section' of a group layout of section \"Group\" names section \"Lines\", which the "
                  "definition does not have"},
        BadLayout{"no section", "[[section.group_layout]]\nheight = 5\n", "line 15",
                  "a group layout of section \"Group\" needs a 'section'"},
        BadLayout{"section not a text", "[[section.group_layout]]\nsection = 3\n", "line 16",
                  "'section' of a group layout of section \"Group\" must be a text"},
        BadLayout{
            "unknown field",
            "[[section.group_layout]]\nsection = \"Line\"\nfield = [{ name = \"D\", x = 1 }]\n", "line 17",
            "'name' of a field of the group layout of section \"Line\" under section \"Group\" names field "
            "\"D\", which section \"Line\" does not have"},
        BadLayout{"field without a name",
                  "[[section.group_layout]]\nsection = \"Line\"\nfield = [{ x = 1 }]\n", "line 17",
                  "needs a 'name'"},
        BadLayout{"unknown key of a layout", "[[section.group_layout]]\nsection = \"Line\"\ngrow = true\n",
                  "line 17", "unknown key 'grow' in a group layout of section \"Group\""},
        BadLayout{
            "a key a layout cannot change",
            "[[section.group_layout]]\nsection = \"Line\"\nfield = [{ name = \"A\", kind = \"image\" }]\n",
            "line 17", "unknown key 'kind'"},
        BadLayout{"the heading itself", "[[section.group_layout]]\nsection = \"group\"\n", "line 16",
                  "is for section \"Group\", which is the heading itself"},
        BadLayout{"another heading", "[[section.group_layout]]\nsection = \"Other\"\n", "line 16",
                  "is for section \"Other\", which is a group heading"},
        BadLayout{"a page header", "[[section.group_layout]]\nsection = \"PageHeader\"\n", "line 16",
                  "is for section \"PageHeader\", which is a page header"},
        BadLayout{
            "two layouts for one section",
            "[[section.group_layout]]\nsection = \"Line\"\n[[section.group_layout]]\nsection = \"LINE\"\n",
            "line 18", "section \"Line\" has a group layout under section \"Group\" already"},
        BadLayout{
            "a field twice",
            "[[section.group_layout]]\nsection = \"Line\"\nfield = [\n{ name = \"A\", x = 1 },\n{ name = "
            "\"a\", x = 2 },\n]\n",
            "line 19",
            "field \"A\" of the group layout of section \"Line\" under section \"Group\" is given "
            "twice"},
        BadLayout{"a line of a multi-line field",
                  "[[section.group_layout]]\nsection = \"Line\"\nfield = [{ name = \"C\", x = 1 }]\n",
                  "line 17",
                  "the field is shown as a line of a multi-line field; lay out that field instead"},
        BadLayout{"taller than the page", "[[section.group_layout]]\nsection = \"Line\"\nheight = 300\n",
                  "line 17", "more than the"},
        BadLayout{
            "a field beyond the page",
            "[[section.group_layout]]\nsection = \"Line\"\nfield = [{ name = \"A\", x = 300 }]\n", "line 17",
            "'x' of field \"A\" of the group layout of section \"Line\" under section \"Group\" is 300 mm"},
        BadLayout{
            "hidden as a text",
            "[[section.group_layout]]\nsection = \"Line\"\nfield = [{ name = \"A\", hidden = \"yes\" }]\n",
            "line 17",
            "'hidden' of field \"A\" of the group layout of section \"Line\" under section "
            "\"Group\" must be true or false"},
        BadLayout{"layouts that are not a list", "group_layout = \"Line\"\n", "line 15",
                  "'group_layout' of section \"Group\" must be a list of tables"},
        BadLayout{"an unknown key of a label",
                  "[[section.group_layout]]\nsection = \"Line\"\n[[section.group_layout.label]]\ntext = "
                  "\"x\"\nwidth = 5\nheight = 5\nname = \"x\"\n",
                  "line 21", "unknown key 'name' in a label of the group layout of section \"Line\""}),
    [](const ::testing::TestParamInfo<BadLayout>& info) {
        // Test names may hold only letters, digits and underscores, so "no section" becomes
        // "no_section". The names must also be unique: two cases whose `what` differs only in
        // spaces or punctuation would clash. The cast is needed because std::isalnum is undefined
        // for negative values of char.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace printwell
