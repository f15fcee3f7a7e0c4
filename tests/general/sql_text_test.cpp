// SqlAdjust, SqlDate and SqlText.
#include "general/sql_text.h"

#include <gtest/gtest.h>

#include "platform/conversions.h"

namespace tallyleaf::general {
namespace {

// Checks the three helpers that prepare SQL text: SqlAdjust rewrites a whole statement, while
// SqlDate and SqlText turn one value into a literal. The statement cases are pairs of input and
// expected text run through one parameterised test, so a new case needs only a new pair. Pairs
// with equal sides matter as much as the others, since they pin down what must be left alone.
struct AdjustCase {
    const char* input;
    const char* expected;
};

class SqlAdjustTest : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(SqlAdjustTest, Adjusts) {
    // A modifiable copy is needed because SqlAdjust changes its argument as well as returning the
    // result; both are checked.
    std::string sql = GetParam().input;
    std::string result = SqlAdjust(sql);
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_EQ(sql, GetParam().expected) << "the caller's text is rewritten too";
}

// In name='Mac'Bride' order by name there are three apostrophes, an odd count, and the middle one
// is doubled to make four. This repair has to come before the replacement of true and false: in
// a='it's true' the value would otherwise seem to end after "it", and the true behind it would
// become -1. An empty statement comes back empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlAdjustTest,
    ::testing::Values(
        AdjustCase{"select * from glcodes where type = 1 and pay_extra_charges = true",
                   "select * from glcodes where type = 1 and pay_extra_charges = -1"},
        AdjustCase{"select * from t where a = false or b = true", "select * from t where a = 0 or b = -1"},
        // Only the exact lower-case whole words are replaced.
        AdjustCase{"select * from t where a = True or b = FALSE",
                   "select * from t where a = True or b = FALSE"},
        AdjustCase{"select * from t where untrue = 1 and falsely = 2",
                   "select * from t where untrue = 1 and falsely = 2"},
        // Quoted values and bracketed names are data, not words.
        AdjustCase{"select * from tenancy where reference = 'untrue' and x = true",
                   "select * from tenancy where reference = 'untrue' and x = -1"},
        AdjustCase{"select [true] from t where a = 'it''s true'",
                   "select [true] from t where a = 'it''s true'"},
        AdjustCase{"select * from t where a = 'x' and b = 'y'", "select * from t where a = 'x' and b = 'y'"},
        // Odd apostrophes: the inner one of a value is doubled.
        AdjustCase{"select * from tenancy where name='Mac'Bride' order by name",
                   "select * from tenancy where name='Mac''Bride' order by name"},
        AdjustCase{"select * from t where a like 'Mac'Bride'", "select * from t where a like 'Mac''Bride'"},
        AdjustCase{"select * from t where a='it's'", "select * from t where a='it''s'"},
        AdjustCase{"select * from tenancy where name='O'Brien' and x=1",
                   "select * from tenancy where name='O'Brien' and x=1"},
        // Closing words match in any letter case.
        AdjustCase{"select * from t where a='Mac'Bride' AND x=1",
                   "select * from t where a='Mac''Bride' AND x=1"},
        AdjustCase{"select * from t where a='Mac'Bride' OR x=1",
                   "select * from t where a='Mac''Bride' OR x=1"},
        AdjustCase{"select * from t where a='Mac'Bride' ORDER BY a",
                   "select * from t where a='Mac''Bride' ORDER BY a"},
        // The repaired value is one quoted value, so a true inside it stays.
        AdjustCase{"select * from t where a='it's true'", "select * from t where a='it''s true'"},
        // Apostrophes already doubled inside a value stay as they are, even
        // when a stray one elsewhere makes the count odd.
        AdjustCase{"select * from t where a = 'O''Brien' and b = 'Mac'Bride'",
                   "select * from t where a = 'O''Brien' and b = 'Mac''Bride'"},
        AdjustCase{"select * from t where a='''x' and b='it's'",
                   "select * from t where a='''x' and b='it''s'"},
        AdjustCase{"select * from t where a = 'x''' and b = 'Mac'Bride'",
                   "select * from t where a = 'x''' and b = 'Mac''Bride'"},
        AdjustCase{"", ""}));

TEST(SqlAdjustTest, HasNoLengthLimit) {
    // 40,000 characters are more than a signed 16-bit length or index can count, its limit being
    // 32,767.
    std::string value(40000, 'x');
    std::string sql = "select * from t where a='" + value + "'s'";
    // The stray apostrophe lies beyond position 40,000, so the repair has to reach the far end of
    // the text.
    EXPECT_EQ(SqlAdjust(sql), "select * from t where a='" + value + "''s'");
}

TEST(SqlDateTest, WritesMonthDayYearAndDropsTheTime) {
    // Date literals between # signs are read month first whatever the regional settings, so the
    // order is fixed.
    EXPECT_EQ(SqlDate(platform::Variant(platform::FromCivil(2026, 12, 31))), "#12/31/2026#");
    // Month and day are padded to two digits. One second before midnight must still give the 5th,
    // so the time is cut off and not rounded.
    EXPECT_EQ(SqlDate(platform::Variant(platform::FromCivil(2026, 1, 5, 23, 59, 59))), "#01/05/2026#");
}

TEST(SqlTextTest, QuotesAndDoublesApostrophes) {
    EXPECT_EQ(SqlText(platform::Variant("O'BRIEN01")), "'O''BRIEN01'");
    // The four apostrophes inside become eight and the enclosing pair makes ten, so the whole
    // input stays one quoted value and its "or" is never read as SQL.
    EXPECT_EQ(SqlText(platform::Variant("' or '1'='1")), "''' or ''1''=''1'");
    // Null becomes an empty quoted text and not the SQL word null, so a comparison with it looks
    // for empty text.
    EXPECT_EQ(SqlText(platform::Variant(platform::Null)), "''");
    EXPECT_EQ(SqlText(platform::Variant("RENT")), "'RENT'");
}

}  // namespace
}  // namespace tallyleaf::general
