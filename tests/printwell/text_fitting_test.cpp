// Texts that do not fit their box, read back from the PDF (where each word
// is drawn, how big, and whether it is inked whole): a figure reaches into
// the free space beside it, then shrinks to its minimum size, then goes
// over its neighbour, never losing a digit; words reach into free space,
// wrap when the box has room for more lines, and otherwise end with an
// ellipsis after the last whole word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "printwell/report.h"
#include "support.h"
#include "support/drawn_text.h"

namespace printwell {
namespace {

using tallyleaf::testing::DrawnWord;
using tallyleaf::testing::DrawnWords;
using tallyleaf::testing::InkedWhole;
using tallyleaf::testing::PageImage;
using tallyleaf::testing::RenderPage;
using ::testing::HasSubstr;

double Pt(double mm) { return mm * kPointsPerMillimetre; }

constexpr double kMargin = 10;

// "Row": five one-line boxes side by side; "Memo": a box of two lines, and
// an amount inside a drawn box.
const char* kDefinition = R"(
[page]
size = [150, 100]
margins = 10
[font.default]
size = 10
[[section]]
name = "Row"
height = 8
field = [
  { name = "Left", x = 0, width = 30, height = 6 },
  { name = "Amount", x = 32, width = 20, height = 6, align = "right" },
  { name = "Next", x = 54, width = 30, height = 6 },
  { name = "Small", x = 86, width = 12, height = 6, align = "right", min_size = 9 },
  { name = "After", x = 100, width = 30, height = 6 },
]
[[section]]
name = "Memo"
height = 12
box = [{ x = 50, y = 0, width = 40, height = 10 }]
field = [
  { name = "Words", x = 0, width = 40, height = 10 },
  { name = "Boxed", x = 60, y = 1, width = 20, height = 6, align = "right" },
]
)";

class TextFittingTest : public ::testing::Test {
protected:
    // Prints one section with the given texts, alone on the page, and reads back what was drawn.
    std::vector<DrawnWord> Drawn(const char* section, const std::map<std::string, std::string>& texts) {
        OutputSettings settings;
        settings.mode = modes::kPdfFile;
        settings.pdfPath = folder_.file("fit.pdf");
        auto report = CreateReport(settings);
        report->LoadDefinition(testing::WriteFile(folder_.file("fit.rdn"), kDefinition));
        auto printed = report->GetSection(section);
        for (const auto& [field, text] : texts) printed->GetField(field)->SetText(text);
        report->PrintSection(section);
        report->EndReport();
        image_ = RenderPage(settings.pdfPath, 0, folder_.str());
        return DrawnWords(settings.pdfPath);
    }

    // The one word drawn as `text`.
    static DrawnWord Word(const std::vector<DrawnWord>& words, const std::string& text) {
        std::vector<DrawnWord> found;
        for (const DrawnWord& word : words)
            if (word.text == text) found.push_back(word);
        EXPECT_EQ(found.size(), 1u) << text;
        return found.empty() ? DrawnWord{} : found[0];
    }

    // The words of the line that starts at `first` (and that start left of
    // `right`), joined by blanks.
    static std::string Line(const std::vector<DrawnWord>& words, const DrawnWord& first, double right = 1e9) {
        std::string line;
        for (const DrawnWord& word : words)
            if (word.SharesALineWith(first) && word.xMin < right)
                line += (line.empty() ? "" : " ") + word.text;
        return line;
    }

    // The height of a word drawn at the full size of 10 points.
    double FullHeight() { return Word(Drawn("Row", {{"Amount", "12.50"}}), "12.50").Height(); }

    testing::TempFolder folder_;
    PageImage image_;
};

TEST_F(TextFittingTest, AFigureThatFitsEndsAtItsBoxEdge) {
    const DrawnWord amount = Word(Drawn("Row", {{"Amount", "12.50"}}), "12.50");
    EXPECT_NEAR(amount.xMax, Pt(kMargin + 52), 1.0);
    EXPECT_TRUE(InkedWhole(image_, amount));
}

TEST_F(TextFittingTest, AFigureTooWideForItsBoxTakesTheFreeSpaceBesideIt) {
    const double full = FullHeight();
    const DrawnWord amount =
        Word(Drawn("Row", {{"Amount", "1234567890.12"}, {"Next", "n"}}), "1234567890.12");
    EXPECT_NEAR(amount.Height(), full, 0.01);  // not shrunk: the empty box on its left is free
    EXPECT_NEAR(amount.xMax, Pt(kMargin + 52), 1.0);
    EXPECT_LT(amount.xMin, Pt(kMargin + 32) - 10);
    EXPECT_TRUE(InkedWhole(image_, amount));
}

TEST_F(TextFittingTest, AFigureWithoutFreeSpaceShrinksAndKeepsClearOfItsNeighbour) {
    const double full = FullHeight();
    const auto words = Drawn("Row", {{"Left", "x"}, {"Amount", "1234567890.12"}, {"Next", "n"}});
    const DrawnWord amount = Word(words, "1234567890.12");
    EXPECT_LT(amount.Height(), full * 0.95);
    EXPECT_GE(amount.Height(), full * 6 / 10 - 0.01);  // the default minimum size, 6 of 10 points
    EXPECT_NEAR(amount.xMax, Pt(kMargin + 52), 1.0);
    EXPECT_GE(amount.xMin, Pt(kMargin + 31) - 0.2);  // 1 mm clear of the box on its left
    EXPECT_TRUE(InkedWhole(image_, amount));
}

TEST_F(TextFittingTest, AFigureThatCannotFitEvenAtItsMinimumSizeIsShownWholeOverItsNeighbour) {
    const double full = FullHeight();
    const auto words = Drawn("Row", {{"Next", "n"}, {"Small", "123456.78"}, {"After", "a"}});
    const DrawnWord small = Word(words, "123456.78");
    EXPECT_NEAR(small.Height(), full * 0.9, 0.2);  // its own minimum size, 9 points
    EXPECT_TRUE(InkedWhole(image_, small));
    EXPECT_LT(small.xMin, Pt(kMargin + 85));  // over the free space it had, into the box beside it
    EXPECT_LE(small.xMax, Pt(kMargin + 98) + 1.0);
}

TEST_F(TextFittingTest, AFigureInsideADrawnBoxStaysInsideIt) {
    const double full = FullHeight();
    const DrawnWord boxed = Word(Drawn("Memo", {{"Boxed", "1234567.89"}}), "1234567.89");
    EXPECT_NEAR(boxed.Height(), full, 0.01);
    EXPECT_GE(boxed.xMin, Pt(kMargin + 51) - 0.2);
    EXPECT_NEAR(boxed.xMax, Pt(kMargin + 80), 1.0);
}

TEST_F(TextFittingTest, WordsTakeTheFreeSpaceBesideThemWhole) {
    const auto words = Drawn("Row", {{"Left", "Cleaning of common areas and stairs"}});
    const DrawnWord first = Word(words, "Cleaning");
    EXPECT_EQ(Line(words, first), "Cleaning of common areas and stairs");
    EXPECT_GT(Word(words, "stairs").xMax, Pt(kMargin + 40));
}

TEST_F(TextFittingTest, WordsWithoutFreeSpaceEndWithAnEllipsisAfterTheLastWholeWord) {
    const std::string text = "Cleaning of common areas and stairs";
    const auto words = Drawn("Row", {{"Left", text}, {"Amount", "1.00"}});
    const DrawnWord first = Word(words, "Cleaning");
    const std::string line = Line(words, first, Pt(kMargin + 32));
    ASSERT_GT(line.size(), 3u);
    ASSERT_EQ(line.substr(line.size() - 3), "\u2026") << line;
    const std::string shown = line.substr(0, line.size() - 3);
    EXPECT_EQ(text.rfind(shown, 0), 0u) << line;
    EXPECT_EQ(text[shown.size()], ' ') << "cut inside a word: " << line;
    for (const DrawnWord& word : words) {
        if (word.SharesALineWith(first) && word.text != "1.00") {
            EXPECT_LE(word.xMax, Pt(kMargin + 30) + 0.5) << word.text;
        }
    }
}

TEST_F(TextFittingTest, AWordWiderThanTheBoxIsCutInsideIt) {
    const auto words = Drawn("Row", {{"Left", "Supercalifragilisticexpialidocious"}, {"Amount", "1.00"}});
    ASSERT_FALSE(words.empty());
    const std::string shown = words[0].text;
    ASSERT_GT(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    EXPECT_EQ(std::string("Supercalifragilisticexpialidocious").rfind(shown.substr(0, shown.size() - 3), 0),
              0u);
    EXPECT_LE(words[0].xMax, Pt(kMargin + 30) + 0.5);
}

TEST_F(TextFittingTest, WordsWrapInABoxOfTwoLinesAndTheLastLineEndsWithAnEllipsis) {
    const std::string two = "one two three four five six seven";
    auto words = Drawn("Memo", {{"Words", two}});
    const DrawnWord one = Word(words, "one"), last = Word(words, "seven");
    EXPECT_GT(last.yMin, one.yMax - 1);  // on the second line
    EXPECT_EQ(Line(words, one) + " " + Line(words, last), two);

    const std::string many = two + " eight nine ten eleven twelve thirteen fourteen fifteen";
    words = Drawn("Memo", {{"Words", many}});
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (i == 0 || !words[i].SharesALineWith(words[i - 1])) lines.push_back(Line(words, words[i]));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], ::testing::EndsWith("\u2026"));
    const std::string shown = lines[0] + " " + lines[1].substr(0, lines[1].size() - 3);
    EXPECT_EQ(many.rfind(shown, 0), 0u) << shown;
    EXPECT_EQ(many[shown.size()], ' ');
}

}  // namespace
}  // namespace printwell
