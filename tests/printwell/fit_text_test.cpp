// FitText: the longest leading part of a text that fits a field, measured
// with the field's own font and box, broken at words where it can be, and
// never nothing, so a caller's loop always ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/error.h"
#include "printwell/errors.h"
#include "printwell/report.h"
#include "support.h"

namespace printwell {
namespace {

using tallyleaf::engines::ReportField;
using tallyleaf::platform::Error;

class FitTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "Body" wraps in a 40 x 5 mm box: one line of 10 pt text. "Page"
        // wraps in a box three lines high; "Item" does not wrap.
        const std::string path = testing::WriteFile(folder_.file("fit.rdn"), R"(
[[section]]
name = "Memo"
height = 20
field = [
  { name = "Body", width = 40, height = 5, wrap = true, size = 10 },
  { name = "Page", y = 5, width = 40, height = 13, wrap = true, size = 10 },
  { name = "Item", width = 40, height = 5, size = 10 },
  { name = "Tiny", width = 1, height = 5, wrap = true },
  { name = "Logo", kind = "image", width = 10, height = 10 },
]
)");
        report_ = CreateReport(OutputSettings{});
        report_->LoadDefinition(path);
    }

    std::shared_ptr<ReportField> Field(const char* name) {
        return report_->GetSection("Memo")->GetField(name);
    }

    // Whether `text` fits `field` whole.
    bool Fits(const char* field, const std::string& text) {
        std::string piece = text, rest = "unset";
        report_->FitText(*Field(field), piece, rest);
        return rest.empty() && piece == text;
    }

    // The pieces a caller's loop gets, as memo printing does it.
    std::vector<std::string> Pieces(const char* field, std::string text) {
        std::vector<std::string> pieces;
        std::string rest;
        while (!text.empty() && pieces.size() < 1000) {
            report_->FitText(*Field(field), text, rest);
            pieces.push_back(text);
            text = rest;
        }
        return pieces;
    }

    testing::TempFolder folder_;
    std::shared_ptr<Report> report_;
};

TEST_F(FitTextTest, ATextThatFitsIsKeptWholeAndTheRestEmptied) {
    std::string text = "Paid in full", rest = "left over from before";
    report_->FitText(*Field("Body"), text, rest);
    EXPECT_EQ(text, "Paid in full");
    EXPECT_EQ(rest, "");
}

TEST_F(FitTextTest, AnEmptyTextGivesTwoEmptyTexts) {
    std::string text, rest = "left over from before";
    report_->FitText(*Field("Body"), text, rest);
    EXPECT_EQ(text, "");
    EXPECT_EQ(rest, "");
}

TEST_F(FitTextTest, ThreeLinesForAOneLineFieldAreThreePieces) {
    EXPECT_EQ(Pieces("Body", "First line\nSecond line\nThird line"),
              (std::vector<std::string>{"First line", "Second line", "Third line"}));
}

TEST_F(FitTextTest, ABlankLineIsAPieceOfItsOwnNeverAnEmptyOne) {
    EXPECT_EQ(Pieces("Body", "Line one\n\nLine three\r\n\r\nLine five"),
              (std::vector<std::string>{"Line one", "\n", "Line three", "\r\n", "Line five"}));
}

TEST_F(FitTextTest, EachPieceIsTheLongestRunOfWholeWordsThatFits) {
    const std::string words = "the tenant paid the rent for May in two parts and asked for a receipt by post";
    const auto pieces = Pieces("Body", words);
    ASSERT_GE(pieces.size(), 3u);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i) + ": \"" + pieces[i] + "\"");
        joined += pieces[i];
        EXPECT_TRUE(Fits("Body", pieces[i]));
        if (i + 1 < pieces.size()) {
            EXPECT_EQ(pieces[i].back(), ' ');  // cut after a word, never inside one
            const std::string next = pieces[i + 1].substr(0, pieces[i + 1].find(' '));
            EXPECT_FALSE(Fits("Body", pieces[i] + next));  // one more word would not fit
        }
    }
    EXPECT_EQ(joined, words);
}

TEST_F(FitTextTest, AWordLongerThanTheFieldIsCutInsideTheWord) {
    const std::string word = "Pneumonoultramicroscopicsilicovolcanoconiosis";
    const auto pieces = Pieces("Body", word);
    ASSERT_GE(pieces.size(), 2u);
    std::string joined;
    for (const std::string& piece : pieces) {
        EXPECT_FALSE(piece.empty());
        EXPECT_TRUE(Fits("Body", piece)) << piece;
        joined += piece;
    }
    EXPECT_EQ(joined, word);
    EXPECT_FALSE(Fits("Body", pieces[0] + pieces[1].substr(0, 1)));
}

TEST_F(FitTextTest, AFieldTooNarrowForAnyCharacterStillTakesOne) {
    const std::string text = "\xC3\xA9t\xC3\xA9";  // "été": the pieces are whole characters
    EXPECT_EQ(Pieces("Tiny", text), (std::vector<std::string>{"\xC3\xA9", "t", "\xC3\xA9"}));
}

TEST_F(FitTextTest, TheBoxHeightDecidesHowManyLinesAPieceHolds) {
    const std::string lines = "one\ntwo\nthree\nfour\nfive";
    std::string text = lines, rest;
    report_->FitText(*Field("Page"), text, rest);  // 13 mm holds three lines of 10 pt
    EXPECT_EQ(text, "one\ntwo\nthree");
    EXPECT_EQ(rest, "four\nfive");
    text = lines;
    report_->FitText(*Field("Item"), text, rest);  // a field that does not wrap takes one line
    EXPECT_EQ(text, "one");
    EXPECT_EQ(rest, "two\nthree\nfour\nfive");
}

TEST_F(FitTextTest, OnlyTextFieldsOfThisEngineCanBeFitted) {
    struct OtherField : ReportField {
        void SetText(const std::string&) override {}
    } other;
    std::string text = "x", rest;
    for (ReportField* field : {static_cast<ReportField*>(&other), Field("Logo").get()}) {
        try {
            report_->FitText(*field, text, rest);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kBadArgument);
        }
    }
}

// Text boxes keep the texts they have laid out, and the reports of a thread
// share them; neither may change what a field takes. A new thread starts with
// no kept layouts, so its answer is the reference.
TEST_F(FitTextTest, PiecesStayTheSameAfterManyOtherTextsAndInAnotherReport) {
    const std::string text =
        "Rent is due on the first day of each month and is paid by standing order "
        "to the account named in the tenancy agreement";
    const std::string path = folder_.file("fit.rdn");
    auto piecesIn = [&](Report& report, const char* field) {
        std::vector<std::string> pieces;
        std::string piece = text, rest;
        while (!piece.empty() && pieces.size() < 1000) {
            report.FitText(*report.GetSection("Memo")->GetField(field), piece, rest);
            pieces.push_back(piece);
            piece = rest;
        }
        return pieces;
    };
    for (const char* field : {"Body", "Page", "Item"}) {
        SCOPED_TRACE(field);
        for (int i = 0; i < 300; ++i) Fits(field, "another text, number " + std::to_string(i));
        std::vector<std::string> fresh;
        std::thread([&] {
            auto report = CreateReport(OutputSettings{});
            report->LoadDefinition(path);
            fresh = piecesIn(*report, field);
        }).join();
        ASSERT_GT(fresh.size(), 1u);
        EXPECT_EQ(piecesIn(*report_, field), fresh);

        auto other = CreateReport(OutputSettings{});
        other->LoadDefinition(path);
        EXPECT_EQ(piecesIn(*other, field), fresh);
    }
}

}  // namespace
}  // namespace printwell
