// The user's regional settings from GetLocaleInfoA: the short date picture
// as directives, and dates and amounts printed as the system prints them.
#include "platform/regional_settings.h"

#include <gtest/gtest.h>

#include "platform/conversions.h"
#include "platform/windows/regional_settings_windows.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {
namespace {

// The first test turns fixed date pictures into directives, so its answers do not depend on the
// user's settings. The other two ask the system for those settings at run time and build the
// expected texts from them, so they hold under whatever locale the user has.
TEST(RegionalSettings, ShortDatePicturesBecomeDirectives) {
    // A two-digit year still becomes %Y. The era "gg" and the weekday "ddd" are dropped but the
    // blank beside them stays, and quoted text is kept without its quotes, with a percent sign
    // doubled.
    const struct {
        const char* picture;
        const char* directives;
    } cases[] = {
        {"M/d/yyyy", "%-m/%-d/%Y"},   {"MM/dd/yyyy", "%m/%d/%Y"}, {"dd.MM.yy", "%d.%m.%Y"},
        {"d-MMM-yy", "%-d-%b-%Y"},    {"yyyy-MM-dd", "%Y-%m-%d"}, {"dd/MM/yyyy gg", "%d/%m/%Y "},
        {"d 'de' MMMM", "%-d de %B"}, {"dd'%'MM", "%d%%%m"},      {"ddd dd/MM", " %d/%m"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShortDateDirectives(c.picture), c.directives) << c.picture;
}

TEST(RegionalSettings, ShortDatesPrintAsTheSystemPrintsThem) {
    char picture[80];
    ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, picture, sizeof picture), 0);
    // Four-digit years, as the report prints them.
    std::string widened;
    // Each run of y becomes exactly four: "dd.MM.yy" turns into "dd.MM.yyyy", while "M/d/yyyy"
    // stays as it is.
    for (const char* p = picture; *p; ++p) {
        if (*p == 'y') {
            while (p[1] == 'y') ++p;
            widened += "yyyy";
        } else {
            widened += *p;
        }
    }
    // The dates mix one-digit and two-digit days and months, so a wrong leading zero shows.
    for (auto [year, month, day] :
         {std::tuple{2026, 1, 5}, std::tuple{2026, 12, 31}, std::tuple{1999, 10, 9}}) {
        SYSTEMTIME time{};
        time.wYear = static_cast<WORD>(year);
        time.wMonth = static_cast<WORD>(month);
        time.wDay = static_cast<WORD>(day);
        char expected[80];
        ASSERT_GT(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, widened.c_str(), expected, sizeof expected),
                  0);
        EXPECT_EQ(Format(Variant(FromCivil(year, month, day)), "Short Date"), expected) << widened;
    }
}

TEST(RegionalSettings, AmountsUseTheSystemsDecimalSeparator) {
    char separator[8];
    ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator), 0);
    EXPECT_EQ(DecimalSeparator(), separator);
    // The double nearest to 2.675 lies slightly below it, so rounding its exact binary value would
    // give 2.67; the expected 68 requires rounding the decimal number as written.
    EXPECT_EQ(Format(Variant(2.675), "0.00"), std::string("2") + separator + "68");
    char december[32];
    ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVMONTHNAME12, december, sizeof december), 0);
    EXPECT_EQ(MonthAbbreviation(12), december);
    // Here the year keeps two digits, 2026 giving "26", unlike in the short date.
    EXPECT_EQ(Format(Variant(FromCivil(2026, 12, 22)), "MMMYY"), std::string(december) + "26");
}

}  // namespace
}  // namespace tallyleaf::platform
