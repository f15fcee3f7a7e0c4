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
    EXPECT_EQ(p.Lookup("datefrom"), Variant(FromCivil(2026, 1, 1)));
}

TEST(ParametersTest, GetParamAlwaysGivesText) {
    Parameters p;
    EXPECT_EQ(p.GetParam("sTenantCode", Variant("")), Variant(""));
    p.SetParam("sTenantCode", Variant(std::int32_t{42}));
    EXPECT_EQ(p.GetParam("STENANTCODE", Variant("")), Variant("42"));

    Parameters withNull;
    withNull.SetParam("sTenantCode", Variant(platform::Null));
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
    EXPECT_FALSE(inverted.InDateRange(FromCivil(2026, 3, 1)));

    Parameters nullBound;
    nullBound.SetParam("DateFrom", Variant(platform::Null));
    nullBound.SetParam("dateto", Variant(FromCivil(2026, 1, 1)));
    EXPECT_FALSE(nullBound.InDateRange(FromCivil(2025, 3, 1)));
}

TEST(ParametersTest, BoundNeverSetIsError5) {
    Parameters p;
    p.SetParam("dateto", Variant(FromCivil(2026, 1, 1)));
    EXPECT_EQ(ErrorNumberOf([&] { (void)p.InDateRange(FromCivil(2026, 1, 1)); }), 5);
}

}  // namespace
}  // namespace tallyleaf::component
