// The Jet dialect rewrite: date literals to OLE date numbers, Jet's "text"
// to SQLite's 'text', and nothing changed inside quotes or brackets.
#include "jetdb/jet_sql.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/error.h"

namespace jetdb {
namespace {

// A date becomes its count of days from 12/30/1899, with the time as a fraction of a day:
// 12/31/2026 is day 46387 and 10:30 is 10.5 / 24 = 0.4375, giving 46387.4375. Slashed dates read
// month first, so 01/05/2026 is 5 January, 46027. Before day 0 the time still adds to the size of
// the number: 12/29/1899 06:00 is -1.25, not -0.75.
TEST(JetSqlTest, RewritesDateLiteralsAndDoubleQuotedText) {
    // The expected text is exact, spacing included. Negative results carry parentheses because
    // x-true would otherwise turn into x--1, where -- starts an SQL comment. A literal that
    // touches the next word gains a space, so that #1/1/2026#and does not run together as
    // 46023and.
    struct Case {
        const char* jet;
        const char* sqlite;
    } cases[] = {
        {"select * from options", "select * from options"},
        {"where [date] >= #12/31/2026#", "where [date] >= 46387"},
        {"where [date] < #1/1/2026#", "where [date] < 46023"},
        {"where d = #01/05/2026#", "where d = 46027"},
        {"where d = #12/31/2026 10:30:00#", "where d = 46387.4375"},
        {"where d = #12/31/2026 12:00#", "where d = 46387.5"},
        {"where d = #12/31/2026 6:00 AM#", "where d = 46387.25"},
        {"where d = #12/31/2026 12:00 am#", "where d = 46387"},
        {"where d = #10:30 PM#", "where d = 0.9375"},
        {"where d = #12/31/26#", "where d = 46387"},  // 00-29: this century
        {"where d = #1/1/30#", "where d = 10959"},    // 30-99: the last one
        {"where d = #2026-12-31#", "where d = 46387"},
        {"where d = #12/30/1899#", "where d = 0"},
        {"where d = #2/29/2024#", "where d = 45351"},
        {"where d>#12/29/1899 06:00#", "where d>(-1.25)"},
        {"where d=#1/1/2026#and x=1", "where d=46023 and x=1"},
        {"where d in (#1/1/2026#,#1/2/2026#)", "where d in (46023,46024)"},
        // Quoted and bracketed text is copied as it is.
        {"where a = '#12/31/2026#'", "where a = '#12/31/2026#'"},
        {"where [#1/1/2026#] = 1", "where [#1/1/2026#] = 1"},
        {"where a = 'it''s #1/1/2026#' and d = #1/1/2026#", "where a = 'it''s #1/1/2026#' and d = 46023"},
        {"where [when started] = #1/1/2026#", "where [when started] = 46023"},
        // Jet's double-quoted text is a value, not a name.
        {"where a = \"#1/1/2026#\"", "where a = '#1/1/2026#'"},
        {"where a = \"O'Brien\"", "where a = 'O''Brien'"},
        {"where a = \"say \"\"hi\"\"\"", "where a = 'say \"hi\"'"},
        // Jet's true is -1.
        {"where pay_extra_charges = true", "where pay_extra_charges = (-1)"},
        {"where a = FALSE and b=True", "where a = 0 and b=(-1)"},
        {"where x-true = 0", "where x-(-1) = 0"},
        {"where t.true = 1 and truely = 'true' and [true] = 1",
         "where t.true = 1 and truely = 'true' and [true] = 1"},
        // Unterminated quotes are left for SQLite to report.
        {"where a = 'x", "where a = 'x"},
        {"where a = \"x", "where a = \"x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranslateJetSql(c.jet), c.sqlite) << c.jet;
    }
}

// Each literal breaks one rule of form or range: 2026 is no leap year, so 2/29 fails here though
// 2/29/2024 converts, hours stop at 23, minutes need two digits, and PM does not go with hour 13.
TEST(JetSqlTest, InvalidDateLiteralsAreSyntaxErrors) {
    const char* cases[] = {
        "#2/29/2026#", "#13/1/2026#",      "#0/1/2026#",      "#4/31/2026#",
        "#abc#",       "#1/1/2026 24:00#", "#1/1/2026 10:5#", "#1/1/2026 13:00 PM#",
        "##",          "#1/1/2026",        "#1/1/2026 junk#", "#99/99/99#",
    };
    for (const char* literal : cases) {
        SCOPED_TRACE(literal);
        try {
            // The literal ends the statement, so the one without a closing # runs into the end of
            // the text.
            TranslateJetSql(std::string("select 1 where d = ") + literal);
            // Reached only if nothing was thrown. The failure is not fatal, so the remaining
            // literals are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const tallyleaf::platform::Error& e) {
            EXPECT_EQ(e.number(), 3075);
            EXPECT_EQ(e.source(), "Tallyleaf Database Engine");
            // The message must quote the literal as typed, # marks included, so that a user can
            // find it in a long query.
            EXPECT_NE(e.description().find(literal), std::string::npos) << e.description();
        }
    }
}

// Equality with a bare date matches midnight alone: = #12/31/2026# finds record 2 (46387) but not
// record 3 (46387.5). A whole day therefore takes a half-open range, from the date up to but
// excluding the next one.
TEST(JetSqlTest, DateLiteralsSelectStoredDates) {
    // Dates stored as OLE numbers, some with a time of day.
    testing::FixtureDatabase db(
        "create table revenues (recordnumber integer primary key, date datetime);"
        "insert into revenues values (1, 46386.75);"  // 30/12/2026 18:00
        "insert into revenues values (2, 46387);"     // 31/12/2026
        "insert into revenues values (3, 46387.5);"   // 31/12/2026 12:00
        "insert into revenues values (4, 46388);");   // 01/01/2027
    struct Case {
        const char* where;
        std::vector<int> records;
    } cases[] = {
        {"[date] >= #12/31/2026# and [date] < #1/1/2027#", {2, 3}},
        {"[date] = #12/31/2026#", {2}},
        {"[date] < #12/31/2026#", {1}},
        {"[date] >= #12/31/2026 12:00:00#", {3, 4}},
        {"[date] between #12/30/2026 12:00# and #12/31/2026#", {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // The condition is passed on with its # literals still in Jet's form. The sort matters
        // because the record numbers are compared as an ordered list.
        auto rs = db.Open(std::string("select recordnumber from revenues where ") + c.where +
                          " order by recordnumber");
        std::vector<int> found;
        for (; !rs->EOF_(); rs->MoveNext())
            found.push_back(rs->GetFields().Item("recordnumber")->Value().asLong());
        EXPECT_EQ(found, c.records);
    }
}

}  // namespace
}  // namespace jetdb
