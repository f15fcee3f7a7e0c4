// ASCII letter case: only A-Z and a-z change, whatever the locale; UTF-8
// bytes stay as they are.
#include "platform/ascii_case.h"

#include <gtest/gtest.h>

#include <clocale>

namespace tallyleaf::platform {
namespace {

TEST(AsciiCaseTest, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(AsciiLowered("DateFrom O'BRIEN01 [When Ended]"), "datefrom o'brien01 [when ended]");
    EXPECT_EQ(AsciiLowered("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // "ÉTÉ": only the T
    EXPECT_EQ(AsciiUpper('a'), 'A');
    EXPECT_EQ(AsciiUpper('z'), 'Z');
    EXPECT_EQ(AsciiUpper('{'), '{');
    EXPECT_EQ(AsciiLower('@'), '@');
    EXPECT_EQ(AsciiUpper('\xE9'), '\xE9');
    EXPECT_TRUE(IsAsciiLetter('q'));
    EXPECT_TRUE(IsAsciiLetter('Q'));
    EXPECT_FALSE(IsAsciiLetter('\''));
    EXPECT_FALSE(IsAsciiLetter('\xE9'));
}

TEST(AsciiCaseTest, ComparesWithoutRegardToAsciiCase) {
    EXPECT_TRUE(EqualsIgnoringAsciiCase("sTenantCode", "STENANTCODE"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("sTenantCode", "sTenantCod"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC3\xA9", "\xC3\x89"));  // é and É are not ASCII
    EXPECT_TRUE(StartsWithIgnoringAsciiCase("Short Date", "short"));
    EXPECT_FALSE(StartsWithIgnoringAsciiCase("Sh", "short"));
}

}  // namespace
}  // namespace tallyleaf::platform
