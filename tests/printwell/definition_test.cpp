// Reading report definitions: the fixture's content, lookups without regard
// to case, and the error each kind of bad definition gives.
#include "printwell/definition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/error.h"
#include "printwell/errors.h"
#include "printwell/report.h"
#include "support.h"

namespace printwell {
namespace {

using tallyleaf::platform::Error;
using ::testing::AllOf;
using ::testing::HasSubstr;

TEST(DefinitionTest, ReadsPageFontsSectionsAndFields) {
    // The text is parsed directly; "fixture.rdn" serves as a name for messages and no such file
    // has to exist.
    Definition definition = ParseDefinition(testing::kFixtureDefinition, "fixture.rdn");
    EXPECT_DOUBLE_EQ(definition.page.width, 148);
    EXPECT_DOUBLE_EQ(definition.page.height, 210);
    EXPECT_DOUBLE_EQ(definition.page.marginLeft, 10);
    EXPECT_DOUBLE_EQ(definition.ContentBottom() - definition.ContentTop(), testing::kFixturePrintableHeight);
    // The footer is optional, so the test stops here without one instead of reading it below.
    ASSERT_TRUE(definition.footer);
    EXPECT_EQ(definition.footer->text, "Page {page} of {pages}");
    EXPECT_EQ(definition.footer->style.align, Align::Center);

    // Checked with ASSERT because the lines below index the list. Sections keep the order in which
    // the definition writes them, so position 0 is "Header" and position 3 is "Memo".
    ASSERT_EQ(definition.sections.size(), 4u);
    EXPECT_EQ(definition.sections[0].name, "Header");
    EXPECT_EQ(definition.sections[3].name, "Memo");
    // Growing is a property of the single section: "Memo" has it, while the section before it, at
    // position 2, does not.
    EXPECT_TRUE(definition.sections[3].grows);
    EXPECT_FALSE(definition.sections[2].grows);

    const FieldDefinition& title = definition.sections[0].fields[0];
    EXPECT_EQ(title.style.font.family, "DejaVu Sans");  // from [font.default] through [font.title]
    EXPECT_DOUBLE_EQ(title.style.font.size, 14);
    EXPECT_EQ(title.style.font.weight, 700);
    EXPECT_EQ(definition.sections[0].fields[1].kind, FieldKind::Image);

    // An inline table and a [[section.field]] table must give the same kind of field, with the
    // same box and style.
    const FieldDefinition& amount = definition.sections[2].fields[1];  // written as an inline table
    EXPECT_EQ(amount.name, "Amount");
    EXPECT_DOUBLE_EQ(amount.box.x, 90);
    EXPECT_EQ(amount.style.align, Align::Right);
    EXPECT_DOUBLE_EQ(amount.style.font.size, 10);
    EXPECT_EQ(definition.sections[2].labels.size(), 0u);
    EXPECT_EQ(definition.sections[1].labels[1].text, "Amount");
    EXPECT_EQ(definition.sections[1].lines.size(), 1u);
}

TEST(DefinitionTest, ReadsTheKeysOfTheLayout) {
    // Covers the keys for page breaks and for lines within a box. The three sections before
    // "Address" each use a different way to be a page header or to stay with a neighbour, and the
    // checks below also make sure that a key set on one section does not show up on another.
    Definition definition = ParseDefinition(R"(
[[section]]
name = "PageHeader"
height = 5
[[section]]
name = "Group"
height = 5
page_header = true
keep_with_next = true
[[section]]
name = "Totals"
height = 5
keep_with_previous = true
field = [{ name = "Total", width = 20, height = 5, min_size = 7.5 }]
[[section]]
name = "Address"
height = 15
field = [
  { name = "Street", width = 60, height = 15, lines = ["Street", "Town", "Post code"], drop_empty_lines = true },
  { name = "Town" },
  { name = "Post code" },
  { name = "Note", width = 60, height = 5 },
]
)",
                                            "layout.rdn");
    const auto& sections = definition.sections;
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_TRUE(sections[0].pageHeader);  // "PageHeader" is one without saying so
    EXPECT_TRUE(sections[1].pageHeader);
    EXPECT_TRUE(sections[1].keepWithNext);
    EXPECT_FALSE(sections[1].keepWithPrevious);
    EXPECT_TRUE(sections[2].keepWithPrevious);
    EXPECT_FALSE(sections[2].pageHeader);
    // Both sides of the setting: "Total" gives 7.5 points itself, while "Note" in "Address" says
    // nothing and gets kDefaultMinimumSize.
    EXPECT_DOUBLE_EQ(sections[2].fields[0].style.minimumSize, 7.5);
    EXPECT_DOUBLE_EQ(sections[3].fields[3].style.minimumSize, kDefaultMinimumSize);

    const auto& fields = sections[3].fields;
    // The names in 'lines' are turned into positions in the section's own field list, in the order
    // given. "Street", "Town" and "Post code" stand at 0, 1 and 2. A field may list itself, as
    // "Street" does here to be the first line of its own box.
    EXPECT_EQ(fields[0].lines, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(fields[0].dropEmptyLines);
    // Still shown alone although it appears in a list of lines, because the list is its own.
    // "Town" and "Post code" are listed by another field and lose their separate place.
    EXPECT_TRUE(fields[0].shownAlone);
    EXPECT_FALSE(fields[1].shownAlone);  // shown as a line of "Street", so it needs no box
    EXPECT_FALSE(fields[2].shownAlone);
    EXPECT_TRUE(fields[3].shownAlone);
    // A field without 'lines' has an empty list, not a list with just itself.
    EXPECT_TRUE(fields[3].lines.empty());
    EXPECT_FALSE(fields[3].dropEmptyLines);

    // The name "PageHeader" only sets the default; a page_header key in the definition wins over
    // it.
    Definition plain = ParseDefinition("[[section]]\nname = \"PageHeader\"\npage_header = false\n", "x.rdn");
    EXPECT_FALSE(plain.sections[0].pageHeader);
}

TEST(DefinitionTest, LandscapeTurnsThePage) {
    // A4 is 210 mm wide and 297 mm high upright, so landscape swaps the two and the width becomes
    // 297.
    Definition definition = ParseDefinition("[page]\nsize = \"A4\"\norientation = \"landscape\"\n", "x.rdn");
    EXPECT_DOUBLE_EQ(definition.page.width, 297);
    EXPECT_DOUBLE_EQ(definition.page.height, 210);
}

TEST(DefinitionTest, EngineFindsSectionsAndFieldsInAnyCaseAndReportsTheDefinitionsSpelling) {
    testing::TempFolder folder;
    const std::string path = testing::WriteFile(folder.file("fixture.rdn"), testing::kFixtureDefinition);
    // Default settings are enough, since this test prints nothing and looks only at what the
    // lookups return.
    auto report = CreateReport(OutputSettings{});
    report->LoadDefinition(path);
    for (const char* name : {"PageHeader", "pageheader", "PAGEHEADER", "pAgEhEaDeR"})
        EXPECT_EQ(report->GetSection(name)->Name(), "PageHeader") << name;
    // Compares the objects, not their names. Were a new one made for each spelling, a text set
    // through one would be missing from the other.
    EXPECT_EQ(report->GetSection("header"), report->GetSection("Header"));  // one object per section
    auto detail = report->GetSection("DETAIL");
    // The same rule one level down: within a section, a field is one object however its name is
    // written.
    EXPECT_EQ(detail->GetField("amount"), detail->GetField("Amount"));
}

TEST(DefinitionTest, UnknownSectionOrFieldNamesItAndTheFile) {
    testing::TempFolder folder;
    const std::string path = testing::WriteFile(folder.file("fixture.rdn"), testing::kFixtureDefinition);
    auto report = CreateReport(OutputSettings{});
    report->LoadDefinition(path);
    try {
        // The fixture does have a page footer, but that is a part of the page and not a section,
        // so this name is unknown.
        report->GetSection("Footer");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kUnknownSection);
        EXPECT_EQ(e.source(), kErrorSource);
        EXPECT_THAT(e.description(), AllOf(HasSubstr("\"Footer\""), HasSubstr(path)));
    }
    try {
        // Printing by name goes through a lookup too and fails with the same number as GetSection,
        // so a caller can treat both alike.
        report->PrintSection("Nowhere");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kUnknownSection);
        EXPECT_THAT(e.description(), HasSubstr("\"Nowhere\""));
    }
    try {
        // The section exists, so the error comes from the field lookup. Its message names the
        // section as well, because a field name means something only within its section.
        report->GetSection("Detail")->GetField("Price");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kUnknownField);
        EXPECT_THAT(e.description(), AllOf(HasSubstr("\"Price\""), HasSubstr("\"Detail\""), HasSubstr(path)));
    }
    // A number is not taken as a position in the list: the fixture has four sections, so 1 would
    // otherwise find one. Only the type of the error is checked here.
    EXPECT_THROW(report->GetSection(tallyleaf::platform::Variant(std::int32_t{1})), Error);
}

TEST(DefinitionTest, NothingWorksBeforeADefinitionIsLoaded) {
    auto report = CreateReport(OutputSettings{});
    try {
        // "Header" exists in the fixture, but nothing has been loaded into this report. The error
        // has its own number, apart from that of an unknown section, and its message names the
        // method to call first.
        report->GetSection("Header");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kNoDefinition);
        EXPECT_THAT(e.description(), HasSubstr("LoadDefinition"));
    }
}

// One row of the table below. The values are given by position there, so a change in the order of
// these members must be made in every row.
struct BadDefinition {
    // Describes the case in failure messages and also becomes part of the test's name, so no two
    // rows may have descriptions that differ only in punctuation or spaces.
    const char* what;
    const char* text;
    // Separates text that is not TOML, kDefinitionSyntax, from valid TOML that makes no usable
    // definition, kDefinitionInvalid.
    std::int32_t number;
    const char* line;     // "line N" expected in the description
    const char* message;  // what is wrong, as the description says it
};

// GoogleTest finds this function by the type of its argument, so it has to stay in the namespace
// of BadDefinition. Without it, a failing case would be shown as the bytes of the struct.
void PrintTo(const BadDefinition& c, std::ostream* out) { *out << c.what; }

// Needs no members of its own: it exists to give the test below its parameter through GetParam.
class BadDefinitionTest : public ::testing::TestWithParam<BadDefinition> {};

TEST_P(BadDefinitionTest, NamesTheFileTheLineAndTheProblem) {
    const BadDefinition& c = GetParam();
    testing::TempFolder folder;
    // Written to a real file, because the path has to appear in the message and
    // ParseDefinitionFile is the function that takes one.
    const std::string path = testing::WriteFile(folder.file("bad.rdn"), c.text);
    try {
        ParseDefinitionFile(path);
        FAIL() << "no error for " << c.what;
    } catch (const Error& e) {
        // The description is added to the output, since a wrong number alone would not tell which
        // check refused the text.
        EXPECT_EQ(e.number(), c.number) << e.description();
        EXPECT_EQ(e.source(), kErrorSource);
        // Three separate searches in one description, so the wording between the file, the line
        // and the problem may change without breaking the cases.
        EXPECT_THAT(e.description(), AllOf(HasSubstr(path), HasSubstr(c.line), HasSubstr(c.message)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDefinitionTest,
    ::testing::Values(
        BadDefinition{"unclosed table header", "# report\n[page\nsize = \"A4\"\n", errors::kDefinitionSyntax,
                      "line 2", ""},
        BadDefinition{"key given twice", "[page]\nsize = \"A4\"\nsize = \"A5\"\n", errors::kDefinitionSyntax,
                      "line 3", "size"},
        BadDefinition{"unknown top-level key", "[page]\nsize = \"A4\"\n\n[pages]\n",
                      errors::kDefinitionInvalid, "line 4", "unknown key 'pages'"},
        BadDefinition{
            "misspelt field key",
            "[[section]]\nname = \"S\"\nheight = 5\n[[section.field]]\nname = \"A\"\nwidth = 5\nheigth = 5\n",
            errors::kDefinitionInvalid, "line 7", "unknown key 'heigth' in a field of section \"S\""},
        BadDefinition{"text where a number belongs",
                      "[[section]]\nname = \"S\"\n[[section.field]]\nname = \"A\"\nx = \"left\"\nwidth = "
                      "5\nheight = 5\n",
                      errors::kDefinitionInvalid, "line 5",
                      "'x' of field \"A\" of section \"S\" must be a number, not a text"},
        BadDefinition{"number where a text belongs", "[[section]]\nname = 7\n", errors::kDefinitionInvalid,
                      "line 2", "'name' of a [[section]] must be a text, not a number"},
        BadDefinition{"unknown alignment",
                      "[[section]]\nname = \"S\"\n[[section.field]]\nname = \"A\"\nwidth = 5\nheight = "
                      "5\nalign = \"middle\"\n",
                      errors::kDefinitionInvalid, "line 7", "use one of \"left\", \"center\""},
        BadDefinition{"missing size",
                      "[[section]]\nname = \"S\"\n[[section.field]]\nname = \"A\"\nheight = 5\n",
                      errors::kDefinitionInvalid, "line 3", "needs 'width'"},
        BadDefinition{"undefined font",
                      "[[section]]\nname = \"S\"\n[[section.field]]\nname = \"A\"\nwidth = 5\nheight = "
                      "5\nfont = \"huge\"\n",
                      errors::kDefinitionInvalid, "line 7", "font \"huge\""},
        BadDefinition{"section twice in another case",
                      "[[section]]\nname = \"Detail\"\n[[section]]\nname = \"DETAIL\"\n",
                      errors::kDefinitionInvalid, "line 4", "defined twice"},
        BadDefinition{"section taller than the page",
                      "[page]\nsize = \"A5\"\n[[section]]\nname = \"S\"\nheight = 500\n",
                      errors::kDefinitionInvalid, "line 5", "more than the"},
        BadDefinition{"bad colour", "[page_footer]\ncolor = \"red\"\n", errors::kDefinitionInvalid, "line 2",
                      "#RRGGBB"},
        BadDefinition{"sections as a table", "[section]\nname = \"S\"\n", errors::kDefinitionInvalid,
                      "line 1", "list of tables"},
        // TOML's nan and inf are numbers, but no measure can be laid out with them.
        BadDefinition{"section height nan", "[[section]]\nname = \"S\"\nheight = nan\n",
                      errors::kDefinitionInvalid, "line 3",
                      "'height' of section \"S\" must be a finite number"},
        BadDefinition{"field width inf",
                      "[[section]]\nname = \"S\"\n[[section.field]]\nname = \"A\"\nwidth = inf\nheight = 5\n",
                      errors::kDefinitionInvalid, "line 5",
                      "'width' of field \"A\" of section \"S\" must be a finite number"},
        BadDefinition{"margins inf", "[page]\nmargins = inf\n", errors::kDefinitionInvalid, "line 2",
                      "'margins' of [page] must be a finite number"},
        BadDefinition{"page size nan", "[page]\nsize = [nan, 100]\n", errors::kDefinitionInvalid, "line 2",
                      "[width, height] in millimetres"},
        BadDefinition{"page size inf", "[page]\nsize = [100, inf]\n", errors::kDefinitionInvalid, "line 2",
                      "the height in 'size' of [page] must be a finite number"},
        BadDefinition{"font weight nan", "[font.default]\nweight = nan\n", errors::kDefinitionInvalid,
                      "line 2", "'weight' of [font.default] must be a finite number"},
        // Every number within a range that makes sense for its key; an
        // integer that no double holds exactly is still read, and refused.
        BadDefinition{"section height past any double's exact integers",
                      "[[section]]\nname = \"S\"\nheight = 9223372036854775807\n", errors::kDefinitionInvalid,
                      "line 3",
                      "'height' of section \"S\" is 9.223372036854776e+18 mm; it must be at least 0 mm"},
        BadDefinition{
            "page size 1e308", "[page]\nsize = [1e308, 1e308]\n", errors::kDefinitionInvalid, "line 2",
            "the width in 'size' of [page] is 1e+308 mm; it must be at least 10 mm and at most 5080 mm"},
        BadDefinition{"page size the largest integer", "[page]\nsize = [100, 9223372036854775807]\n",
                      errors::kDefinitionInvalid, "line 2",
                      "the height in 'size' of [page] is 9.223372036854776e+18 mm"},
        BadDefinition{"page smaller than 10 mm", "[page]\nsize = [9.5, 100]\nmargins = 0\n",
                      errors::kDefinitionInvalid, "line 2", "is 9.5 mm; it must be at least 10 mm"},
        BadDefinition{
            "margin past any page", "[page]\nmargins = { top = 1e308 }\n", errors::kDefinitionInvalid,
            "line 2",
            "'top' of the margins of [page] is 1e+308 mm; it must be at least 0 mm and at most 5080 mm"},
        BadDefinition{"negative margins", "[page]\nmargins = -1\n", errors::kDefinitionInvalid, "line 2",
                      "'margins' of [page] is -1 mm; it must be at least 0 mm"},
        BadDefinition{
            "font smaller than a point", "[font.default]\nsize = 0.5\n", errors::kDefinitionInvalid, "line 2",
            "'size' of [font.default] is 0.5 points; it must be at least 1 points and at most 500 points"},
        BadDefinition{"font larger than 500 points", "[font.small]\nsize = 501\n", errors::kDefinitionInvalid,
                      "line 2", "'size' of [font.small] is 501 points"},
        BadDefinition{
            "font weight the largest integer", "[font.default]\nweight = 9223372036854775807\n",
            errors::kDefinitionInvalid, "line 2",
            "'weight' of [font.default] is 9.223372036854776e+18; it must be at least 100 and at most 1000"},
        BadDefinition{
            "field right of the page",
            "[page]\nsize = \"A5\"\n[[section]]\nname = \"S\"\nfield = [{ name = \"A\", x = 149, width = 5, "
            "height = 5 }]\n",
            errors::kDefinitionInvalid, "line 5",
            "'x' of field \"A\" of section \"S\" is 149 mm; it must be at least 0 mm and at most 148 mm (the "
            "page's width)"},
        BadDefinition{"label taller than the page",
                      "[[section]]\nname = \"S\"\nlabel = [{ text = \"A\", width = 5, height = 298 }]\n",
                      errors::kDefinitionInvalid, "line 3",
                      "'height' of a label of section \"S\" is 298 mm; it must be more than 0 mm and at most "
                      "297 mm (the "
                      "page's height)"},
        BadDefinition{"line below the page",
                      "[[section]]\nname = \"S\"\nline = [{ x1 = 0, y1 = 0, x2 = 10, y2 = 1e300 }]\n",
                      errors::kDefinitionInvalid, "line 3", "'y2' of a line of section \"S\" is 1e+300 mm"},
        BadDefinition{
            "line of no thickness",
            "[[section]]\nname = \"S\"\nline = [{ x1 = 0, y1 = 0, x2 = 10, y2 = 0, thickness = 0 }]\n",
            errors::kDefinitionInvalid, "line 3", "it must be more than 0 points and at most 100 points"},
        BadDefinition{"box outline thicker than 100 points",
                      "[[section]]\nname = \"S\"\nbox = [{ width = 10, height = 10, thickness = 101 }]\n",
                      errors::kDefinitionInvalid, "line 3",
                      "'thickness' of a box of section \"S\" is 101 points"},
        BadDefinition{"footer taller than the page", "[page_footer]\nheight = 9223372036854775807\n",
                      errors::kDefinitionInvalid, "line 2",
                      "'height' of [page_footer] is 9.223372036854776e+18 mm"},
        BadDefinition{
            "lines naming no field",
            "[[section]]\nname = \"S\"\nfield = [\n{ name = \"A\", width = 5, height = 5, lines = "
            "[\"A\", \"B\"] },\n]\n",
            errors::kDefinitionInvalid, "line 4",
            "'lines' of field \"A\" of section \"S\" names field \"B\", which section \"S\" does not "
            "have"},
        BadDefinition{"lines that are not a list",
                      "[[section]]\nname = \"S\"\nfield = [\n{ name = \"A\", width = 5, height = 5, lines = "
                      "\"A\" },\n]\n",
                      errors::kDefinitionInvalid, "line 4", "must be a list of field names"},
        BadDefinition{"a picture as a line",
                      "[[section]]\nname = \"S\"\nfield = [\n{ name = \"A\", width = 5, height = 5, lines = "
                      "[\"L\"] },\n{ name = \"L\", kind = \"image\" },\n]\n",
                      errors::kDefinitionInvalid, "line 4", "names field \"L\", which shows a picture"},
        BadDefinition{"a field shown in two places",
                      "[[section]]\nname = \"S\"\nfield = [\n{ name = \"A\", width = 5, height = 5, lines = "
                      "[\"C\"] },\n{ name = \"B\", width = 5, height = 5, lines = [\"C\"] },\n{ name = "
                      "\"C\" },\n]\n",
                      errors::kDefinitionInvalid, "line 5", "can be shown in one place only"},
        BadDefinition{"a line with lines of its own",
                      "[[section]]\nname = \"S\"\nfield = [\n{ name = \"A\", width = 5, height = 5, lines = "
                      "[\"B\"] },\n{ name = \"B\", width = 5, height = 5, lines = [\"C\"] },\n{ name = "
                      "\"C\" },\n]\n",
                      errors::kDefinitionInvalid, "line 5", "cannot have lines of its own"},
        BadDefinition{"a field without a size that is no line",
                      "[[section]]\nname = \"S\"\nfield = [\n{ name = \"A\", width = 5 },\n]\n",
                      errors::kDefinitionInvalid, "line 4", "needs 'height'"},
        BadDefinition{"minimum size of 0",
                      "[[section]]\nname = \"S\"\nfield = [\n{ name = \"A\", width = 5, height = 5, min_size "
                      "= 0 },\n]\n",
                      errors::kDefinitionInvalid, "line 4",
                      "'min_size' of field \"A\" of section \"S\" is 0 points; it must be at least 1 points"},
        BadDefinition{"keep with previous as a text",
                      "[[section]]\nname = \"S\"\nkeep_with_previous = \"yes\"\n", errors::kDefinitionInvalid,
                      "line 3", "'keep_with_previous' of section \"S\" must be true or false"}),
    [](const ::testing::TestParamInfo<BadDefinition>& info) {
        // GoogleTest accepts only letters, digits and underscores in the name of a case, so
        // "section height nan" becomes "section_height_nan". The results must differ from one
        // another, or the suite cannot be registered.
        std::string name = info.param.what;
        // Taken by reference, so the replacement changes the name itself. The cast below is needed
        // because isalnum is undefined for negative values, which a plain char can have.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(DefinitionErrorsTest, MissingOrUnreadableFile) {
    testing::TempFolder folder;
    // Two ways to fail: a file that is not there, and the folder itself, which exists but holds no
    // text to read. Both must give the same number and name the path.
    for (const std::string& path : {folder.file("absent.rdn"), folder.file("")}) {
        try {
            ParseDefinitionFile(path);
            FAIL() << "no error for " << path;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kDefinitionUnreadable);
            EXPECT_THAT(e.description(), AllOf(HasSubstr(path), HasSubstr("cannot be read")));
        }
    }
}

// Only a regular file is read: a FIFO would wait for a writer for ever, and
// a device could give bytes without end.
TEST(DefinitionErrorsTest, AFifoOrADeviceIsRefusedWithoutWaiting) {
    testing::TempFolder folder;
    const std::string fifo = folder.file("fifo.rdn");
    // Nobody ever opens this FIFO for writing, so an ordinary open for reading would block and the
    // test would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The second path is made a std::string so that both elements of the list have one type; a
    // bare literal would not compile here. /dev/zero never reaches an end, so reading until the
    // end of the file would not finish.
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        try {
            ParseDefinitionFile(path);
            FAIL() << "no error for " << path;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kDefinitionUnreadable);
            // The message gives the reason, which tells these cases apart from a missing file:
            // that one has the same error number.
            EXPECT_THAT(e.description(), AllOf(HasSubstr(path), HasSubstr("it is not a regular file")));
        }
    }
}

TEST(DefinitionErrorsTest, AFailedLoadKeepsTheDefinitionThatWasLoaded) {
    testing::TempFolder folder;
    const std::string good = testing::WriteFile(folder.file("good.rdn"), testing::kFixtureDefinition);
    // The section itself is well formed, and only the last line fails, as x is no TOML value.
    // "Other" must therefore not appear in the report although it was read before the error.
    const std::string bad =
        testing::WriteFile(folder.file("bad.rdn"), "[[section]]\nname = \"Other\"\nheight = x\n");
    auto report = CreateReport(OutputSettings{});
    report->LoadDefinition(good);
    report->GetSection("Detail")->GetField("Item")->SetText("kept");
    // Printed before the failing load, so that there is a page which the load could wrongly throw
    // away.
    report->PrintSection("Detail");
    EXPECT_THROW(report->LoadDefinition(bad), Error);
    EXPECT_EQ(report->GetSection("Detail")->Name(), "Detail");
    // "Other" stands in the refused file only; finding it would mean that part of the new
    // definition had replaced the old one.
    EXPECT_THROW(report->GetSection("Other"), Error);
    // The page printed earlier is still there with its one section, so a failed load leaves the
    // output alone as well as the definition. ASSERT guards the index in the next line.
    ASSERT_EQ(report->Pages().size(), 1u);
    EXPECT_EQ(report->Pages()[0].sections.size(), 1u);
}

}  // namespace
}  // namespace printwell
