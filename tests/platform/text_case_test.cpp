// EqualIgnoringCase: one table of names, the same expected answers on both
// builds (glib's case tables on Linux, CompareStringOrdinal on Windows).
// Letter case is ignored in every script; nothing else is: no full case
// folding, no normalisation, no compatibility forms, no locale.
#include "platform/text_case.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyleaf::platform {
namespace {

struct Row {
    const char* what;
    std::string a;
    std::string b;
    bool same;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

class TextCaseTest : public ::testing::TestWithParam<Row> {};

TEST_P(TextCaseTest, AnswersTheSameOnBothBuilds) {
    const Row& row = GetParam();
    EXPECT_EQ(EqualIgnoringCase(row.a, row.b), row.same) << row.a << " / " << row.b;
    EXPECT_EQ(EqualIgnoringCase(row.b, row.a), row.same) << "not symmetric";
    EXPECT_TRUE(EqualIgnoringCase(row.a, row.a));
}

// UTF-8 spelled out, so the table reads the same in any editor.
INSTANTIATE_TEST_SUITE_P(
    Names, TextCaseTest,
    ::testing::Values(
        // ASCII
        Row{"AsciiCase", "DateFrom", "DATEFROM", true}, Row{"AsciiMixed", "dateto", "DateTo", true},
        Row{"AsciiOtherLetters", "dateto", "datetp", false},
        Row{"TrailingBlank", "sTenantCode", "sTenantCode ", false}, Row{"Empty", "", "", true},
        // Latin-1 and Latin Extended
        Row{"LatinUmlaut", "\xC3\x84pfel", "\xC3\xA4PFEL", true},          // Äpfel, äPFEL
        Row{"LatinYDiaeresis", "\xC3\xBF", "\xC5\xB8", true},              // ÿ, Ÿ
        Row{"MacronAndBreveDiffer", "\xC4\x81key", "\xC4\x83key", false},  // ākey, ăkey
        Row{"MacronCase", "\xC4\x80KEY", "\xC4\x81key", true},             // ĀKEY, ākey
        Row{"AccentIsNotCase", "\xC4\x81key", "akey", false},              // ākey, akey
        Row{"SharpSIsNotSs",
            "stra\xC3\x9F"
            "e",
            "STRASSE", false},                                              // straße
        Row{"SharpSAndCapitalSharpS", "\xC3\x9F", "\xE1\xBA\x9E", false},   // ß, ẞ
        Row{"MicroSignStandsAlone", "\xC2\xB5", "\xCE\xBC", false},         // µ, μ
        Row{"LongSStandsAlone", "\xC5\xBF", "s", false},                    // ſ
        Row{"KelvinSignStandsAlone", "\xE2\x84\xAA", "k", false},           // K (Kelvin)
        Row{"DigraphPair", "\xC7\x86", "\xC7\x84", true},                   // ǆ, Ǆ
        Row{"DigraphTitlecaseStandsAlone", "\xC7\x85", "\xC7\x86", false},  // ǅ, ǆ
        // Greek and Cyrillic
        Row{"GreekWord", "\xCE\xA3\xCE\xAF\xCE\xB3\xCE\xBC\xCE\xB1",
            "\xCE\xA3\xCE\x8A\xCE\x93\xCE\x9C\xCE\x91", true},             // Σίγμα, ΣΊΓΜΑ
        Row{"GreekSigma", "\xCF\x83", "\xCE\xA3", true},                   // σ, Σ
        Row{"GreekFinalSigmaStandsAlone", "\xCF\x82", "\xCF\x83", false},  // ς, σ
        Row{"GreekFinalSigmaAndCapital", "\xCF\x82", "\xCE\xA3", false},   // ς, Σ
        Row{"Cyrillic", "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD1\x91\xD0\x9B\xD0\x9A\xD0\x90",
            true},  // Ёлка
        // Turkish dotted and dotless i: the locale plays no part
        Row{"AsciiI", "I", "i", true}, Row{"DottedCapitalIAndI", "\xC4\xB0", "i", false},  // İ, i
        Row{"DottedCapitalIAndCapitalI", "\xC4\xB0", "I", false},                          // İ, I
        Row{"DotlessIAndCapitalI", "\xC4\xB1", "I", false},                                // ı, I
        Row{"DotlessIAndI", "\xC4\xB1", "i", false},                                       // ı, i
        Row{"DottedCapitalIAndIWithDot", "\xC4\xB0", "i\xCC\x87", false},                  // İ, i + U+0307
        // CJK and full-width forms
        Row{"CjkDiffer", "\xE4\xB8\xADkey", "\xE6\x97\xA5key", false},  // 中key, 日key
        Row{"CjkWithLatinCase", "\xE4\xB8\xADKEY", "\xE4\xB8\xADkey", true},
        Row{"FullWidthCase", "\xEF\xBC\xAB\xEF\xBC\xA5\xEF\xBC\xB9", "\xEF\xBD\x8B\xEF\xBD\x85\xEF\xBD\x99",
            true},  // ＫＥＹ, ｋｅｙ
        Row{"FullWidthIsNotAscii", "\xEF\xBD\x8B\xEF\xBD\x85\xEF\xBD\x99", "key", false},
        // Combining marks: no normalisation
        Row{"PrecomposedCase", "\xC3\xA9", "\xC3\x89", true},            // é, É
        Row{"PrecomposedAndCombining", "\xC3\xA9", "e\xCC\x81", false},  // é, e + U+0301
        Row{"CombiningCase", "E\xCC\x81", "e\xCC\x81", true},
        Row{"CombiningMarkCounts", "e\xCC\x81", "e", false},
        // Symbols with case, and characters beyond U+FFFF
        Row{"RomanNumerals", "\xE2\x85\xAB", "\xE2\x85\xBB", true},                 // Ⅻ, ⅻ
        Row{"CircledLetters", "\xE2\x92\xB6", "\xE2\x93\x90", true},                // Ⓐ, ⓐ
        Row{"DeseretKeepsItsCase", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false},  // 𐐀, 𐐨
        // Not UTF-8: only the same bytes
        Row{"InvalidUtf8EqualsOnlyItself", "caf\xC3", "CAF\xC3", false}),
    [](const ::testing::TestParamInfo<Row>& info) { return info.param.what; });

}  // namespace
}  // namespace tallyleaf::platform
