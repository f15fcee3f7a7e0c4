// The parameter store: SetParam, GetParam and InDateRange.
#include "component/parameters.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/conversions.h"
#include "platform/error.h"

namespace tallyleaf::component {
namespace {

using platform::FromCivil;
using platform::Variant;

// Checks the parameter store through SetParam, Lookup, GetParam and InDateRange. This helper turns
// a thrown platform::Error into its number and gives 0 when nothing is thrown, so one expectation
// can cover both success and failure; an exception of another type passes through and fails the
// test. A name can be set only once in a store, so the tests build a new Parameters for each
// situation.
std::int32_t ErrorNumberOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::Error& e) {
        return e.number();
    }
    return 0;
}

TEST(ParametersTest, DuplicateNameInAnyCaseIsError457AndKeepsTheFirst) {
    Parameters p;
    p.SetParam("DateFrom", Variant(FromCivil(2026, 1, 1)));
    EXPECT_EQ(ErrorNumberOf([&] { p.SetParam("DATEFROM", Variant(FromCivil(2027, 1, 1))); }), 457);
    // A third spelling still finds the 2026 date, so the refused call did not overwrite it.
    EXPECT_EQ(p.Lookup("datefrom"), Variant(FromCivil(2026, 1, 1)));
}

// Names are compared without regard to case in every script, and only case
// is ignored (the whole table is tests/platform/text_case_test.cpp).
TEST(ParametersTest, NamesDifferingOnlyInCaseClashInEveryScript) {
    const struct {
        const char* first;
        const char* second;
        bool clash;
    } cases[] = {
        {"\xC3\x84pfel", "\xC3\xA4PFEL", true},          // Äpfel, äPFEL
        {"\xCE\xA3\xCE\xB9", "\xCF\x83\xCE\x99", true},  // Σι, σΙ
        {"\xC4\x81key", "\xC4\x83key", false},           // ākey, ăkey
        {"\xE4\xB8\xADkey", "\xE6\x97\xA5key", false},   // 中key, 日key
        {"\xC3\xA9", "e\xCC\x81", false},                // é, e + combining acute
    };
    for (const auto& c : cases) {
        Parameters p;
        p.SetParam(c.first, Variant("first"));
        EXPECT_EQ(ErrorNumberOf([&] { p.SetParam(c.second, Variant("second")); }), c.clash ? 457 : 0)
            << c.first << " / " << c.second;
        // Reads with the second spelling. On a clash it reaches the value stored under the first
        // name; otherwise the second SetParam stored a value of its own.
        EXPECT_EQ(p.GetParam(c.second, Variant("")), Variant(c.clash ? "first" : "second"));
    }
}

TEST(ParametersTest, ANameThatIsNotTextIsError5) {
    Parameters p;
    EXPECT_EQ(ErrorNumberOf([&] { p.SetParam("caf\xE9", Variant("x")); }), 5);
    // The lone byte E9 is not complete UTF-8. Storing under such a name fails, but reading with it
    // only gives the default.
    EXPECT_EQ(p.GetParam("caf\xE9", Variant("default")), Variant("default"));
}

TEST(ParametersTest, GetParamAlwaysGivesText) {
    Parameters p;
    EXPECT_EQ(p.GetParam("sTenantCode", Variant("")), Variant(""));
    p.SetParam("sTenantCode", Variant(std::int32_t{42}));
    EXPECT_EQ(p.GetParam("STENANTCODE", Variant("")), Variant("42"));

    Parameters withNull;
    withNull.SetParam("sTenantCode", Variant(platform::Null));
    // Null has no text form, so the default is given as if the name had not been set.
    EXPECT_EQ(withNull.GetParam("sTenantCode", Variant("dflt")), Variant("dflt"));
    // A default that cannot be converted either gives the empty text.
    EXPECT_EQ(withNull.GetParam("sTenantCode", Variant(platform::Null)), Variant(""));
}

TEST(ParametersTest, InDateRangeIncludesBothEnds) {
    Parameters p;
    p.SetParam("DateFrom", Variant(FromCivil(2026, 1, 1)));
    p.SetParam("DATETO", Variant(FromCivil(2026, 6, 30)));
    EXPECT_TRUE(p.InDateRange(FromCivil(2026, 1, 1)));
    EXPECT_TRUE(p.InDateRange(FromCivil(2026, 6, 30)));
    EXPECT_FALSE(p.InDateRange(FromCivil(2025, 12, 31)));
    EXPECT_FALSE(p.InDateRange(FromCivil(2026, 7, 1)));
    // The upper bound is midnight: noon of that day is after it.
    EXPECT_FALSE(p.InDateRange(FromCivil(2026, 6, 30, 12)));
}

TEST(ParametersTest, InvertedOrNullBoundsExcludeEverything) {
    Parameters inverted;
    inverted.SetParam("DateFrom", Variant(FromCivil(2026, 6, 1)));
    inverted.SetParam("dateto", Variant(FromCivil(2026, 1, 1)));
    // The bounds are not swapped: with June as the lower and January as the upper end, 1 March
    // fails both comparisons.
    EXPECT_FALSE(inverted.InDateRange(FromCivil(2026, 3, 1)));

    Parameters nullBound;
    nullBound.SetParam("DateFrom", Variant(platform::Null));
    nullBound.SetParam("dateto", Variant(FromCivil(2026, 1, 1)));
    // The date lies before the upper bound, so the Null lower bound alone excludes it. Null does
    // not mean an open end.
    EXPECT_FALSE(nullBound.InDateRange(FromCivil(2025, 3, 1)));
}

TEST(ParametersTest, BoundNeverSetIsError5) {
    Parameters p;
    p.SetParam("dateto", Variant(FromCivil(2026, 1, 1)));
    // The missing lower bound raises an error, whereas a bound that is set to Null just answers
    // false.
    EXPECT_EQ(ErrorNumberOf([&] { (void)p.InDateRange(FromCivil(2026, 1, 1)); }), 5);
}

}  // namespace
}  // namespace tallyleaf::component
