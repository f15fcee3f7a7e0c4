// Which values of a query become parameters: those of its conditions, and
// nothing that names a result column, picks a column by position, or is
// quoted, bracketed or commented.
#include "jetdb/literal_parameters.h"

#include <gtest/gtest.h>

namespace jetdb {
namespace {

TEST(LiteralParametersTest, ValuesOfConditionsBecomeParameters) {
    using V = std::vector<LiteralValue>;
    const struct {
        const char* sql;
        const char* text;
        V values;
    } cases[] = {
        {"select * from options", "select * from options", {}},
        {"select a from t where b = 'x' and c >= 46387 and d < 46387.5",
         "select a from t where b = ? and c >= ? and d < ?",
         V{std::string("x"), std::int64_t{46387}, 46387.5}},
        {"select a from t where name = 'O''BRIEN01'", "select a from t where name = ?",
         V{std::string("O'BRIEN01")}},
        {"select a from t where b = (-1) and c = 1.5e3", "select a from t where b = (-?) and c = ?",
         V{std::int64_t{1}, 1500.0}},
        {"select a from t inner join u on t.k = u.k and u.z = 3 where g in ('W', 'X')",
         "select a from t inner join u on t.k = u.k and u.z = ? where g in (?, ?)",
         V{std::int64_t{3}, std::string("W"), std::string("X")}},
        // A value among the result columns names its column; a number after
        // ORDER BY or GROUP BY is a column position.
        {"select [date], 'Payment', amount * -1 from r where g = 'W' union all select d, 'Charge', 2 from c "
         "where k = 'T' order by 1",
         "select [date], 'Payment', amount * -1 from r where g = ? union all select d, 'Charge', 2 from c "
         "where k = ? order by 1",
         V{std::string("W"), std::string("T")}},
        {"select a from t group by 1 having count(*) > 2 order by 1 limit 5",
         "select a from t group by 1 having count(*) > ? order by 1 limit 5", V{std::int64_t{2}}},
        // Subqueries: in a condition they take part, among the result columns not.
        {"select a from t where b in (select c from u where d = 'x' order by 2 limit 1)",
         "select a from t where b in (select c from u where d = ? order by 2 limit 1)", V{std::string("x")}},
        {"select (select max(c) from u where d = 'x'), count(*) filter (where e = 4) from t where f = 5",
         "select (select max(c) from u where d = 'x'), count(*) filter (where e = 4) from t where f = ?",
         V{std::int64_t{5}}},
        // Names, comments, blobs and hexadecimal numbers stay as written,
        // as does an integer too large for 64 bits.
        {"select [where 1] from t where \"c 2\" = 3 -- and x = 4\n and y = X'0A' and z = 0x1F /* 5 */",
         "select [where 1] from t where \"c 2\" = ? -- and x = 4\n and y = X'0A' and z = 0x1F /* 5 */",
         V{std::int64_t{3}}},
        {"select a from t where b = 99999999999999999999",
         "select a from t where b = 99999999999999999999",
         {}},
        {"select a from t where t.where = 1 and t.order = 2",
         "select a from t where t.where = ? and t.order = ?", V{std::int64_t{1}, std::int64_t{2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        auto result = ParameterizeLiterals(c.sql);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, c.text);
        EXPECT_EQ(result->values, c.values);
    }
}

TEST(LiteralParametersTest, QueriesThatAreLeftAlone) {
    for (const char* sql :
         {"select a from t where b = ?", "select a from t where b = :name", "select a from t where b = @b",
          "select a from t where b = $b", "select a from t where b = 'open", "select a from t where [b = 1",
          "select a from t where b = 1 /* open"}) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(ParameterizeLiterals(sql));
    }
    // A long IN list stays in the text.
    std::string many = "select a from t where b in (0";
    for (int i = 1; i <= 200; ++i) many += ", " + std::to_string(i);
    EXPECT_FALSE(ParameterizeLiterals(many + ")"));
}

}  // namespace
}  // namespace jetdb
