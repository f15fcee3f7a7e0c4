// Values as the engine hands them out: the declared column type decides the
// variant kind; columns without one go by what is stored; Null stays apart
// from the empty text; text compares without regard to case.
#include <gtest/gtest.h>

#include "fixture.h"

namespace jetdb {
namespace {

using tallyleaf::platform::Date;
using tallyleaf::platform::Null;
using tallyleaf::platform::Variant;

// Row 3 sets nothing but the id, so every column tested must read as Null there. Row 2 holds the
// awkward values: a zero date, empty texts, the number 12 in a text column and 1.0 in an int
// column.
TEST(ValueTypesTest, DeclaredTypeDecidesTheKind) {
    testing::FixtureDatabase db(R"sql(
        create table t (
            id integer primary key, d datetime, dt date, b bit, yn yesno, c currency,
            dbl double, r real, f float, n numeric, i integer, l long, i4 int,
            t text collate nocase, v varchar(50), m memo);
        insert into t values
            (1, 46387.5, 46387, -1, 0, 12.5, 0.1, 2.25, -3.5, 7, 7, 2147483647, -2147483648,
             'Sean O''Brien', '007', 'long text');
        insert into t values
            (2, 46387, 0, 0, -1, 50, 3, 4, 5, 8.75, 2147483648, 9, 1.0,
             '', 12, '');
        insert into t (id) values (3);
    )sql");
    // The kind follows the declared type and not the way the number was written: 7 is a double in
    // the numeric column n but a Long in the integer column i. In i, 2147483648 is one more than a
    // Long can hold and so becomes a double.
    struct Case {
        const char* column;
        Variant row1, row2;
    } cases[] = {
        {"d", Date{46387.5}, Date{46387}},
        {"dt", Date{46387}, Date{0}},
        {"b", true, false},
        {"yn", false, true},
        {"c", 12.5, 50.0},
        {"dbl", 0.1, 3.0},
        {"r", 2.25, 4.0},
        {"f", -3.5, 5.0},
        {"n", 7.0, 8.75},
        {"i", std::int32_t{7}, 2147483648.0},  // too wide for a Long
        {"l", std::int32_t{2147483647}, std::int32_t{9}},
        {"i4", std::int32_t{-2147483647 - 1}, std::int32_t{1}},
        {"t", "Sean O'Brien", ""},
        {"v", "007", "12"},
        {"m", "long text", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        auto rs = db.Open(std::string("select ") + c.column + " from t order by id");
        // The field is fetched once and kept while the record set moves, so the checks below also
        // prove that it follows the current row.
        auto field = rs->GetFields().Item(c.column);
        EXPECT_EQ(field->Value(), c.row1);
        rs->MoveNext();
        EXPECT_EQ(field->Value(), c.row2);
        rs->MoveNext();
        EXPECT_EQ(field->Value(), Variant(Null)) << "an empty column is Null";
        rs->MoveNext();
        EXPECT_TRUE(rs->EOF_());
    }
}

// An expression has no declared type even when it is built on a typed column, so its kind comes
// from the value SQLite computes.
TEST(ValueTypesTest, ColumnsWithoutDeclaredTypeGoByStorage) {
    testing::FixtureDatabase db(
        "create table r (amount currency, date datetime, description text);"
        "create table c (date datetime, description text, value currency);"
        "insert into r values (50, 46390, 'rent');"
        "insert into c values (46388.25, 'Gas', 12.5);");
    auto rs = db.Open(
        "select 1 + 1 as two, 1.5 * 3 as fraction, 'a' || 'b' as joined, null as blank, "
        "amount * -1 as negated from r");
    auto& f = rs->GetFields();
    EXPECT_EQ(f.Item("two")->Value(), Variant(std::int32_t{2}));
    EXPECT_EQ(f.Item("fraction")->Value(), Variant(4.5));
    EXPECT_EQ(f.Item("joined")->Value(), Variant("ab"));
    EXPECT_EQ(f.Item("blank")->Value(), Variant(Null));
    // The 50 is stored as an integer, so its product with -1 is an integer too, although amount is
    // declared as currency. In the union below the same product reads as -50.0, because there the
    // first part's currency column sets the type.
    EXPECT_EQ(f.Item("negated")->Value(), Variant(std::int32_t{-50}));

    // A union takes its column types from its first part, so payments
    // listed after charges still read as dates and money.
    auto both = db.Open(
        "select date, description, value from c "
        "union all select date, 'Payment', amount * -1 from r order by date");
    auto& u = both->GetFields();
    EXPECT_EQ(u.Item("date")->Value(), Variant(Date{46388.25}));
    EXPECT_EQ(u.Item("value")->Value(), Variant(12.5));
    both->MoveNext();
    // The payment was stored as the whole number 46390 and still reads as a date.
    EXPECT_EQ(u.Item("date")->Value(), Variant(Date{46390}));
    EXPECT_EQ(u.Item("description")->Value(), Variant("Payment"));
    EXPECT_EQ(u.Item("value")->Value(), Variant(-50.0));
}

// Fields are found by the name the query gives them, without regard to case and without the
// brackets. An alias replaces the column's name, and a table prefix such as tenancy. is not part
// of it.
TEST(ValueTypesTest, FieldNamesAnyCaseFromStarAliasesAndBrackets) {
    testing::FixtureDatabase db(
        "create table tenancy (reference text, [when started] datetime, name text);"
        "insert into tenancy values ('T1', 46023, 'Ann');");
    auto star = db.Open("select * from tenancy");
    EXPECT_EQ(star->GetFields().Item("REFERENCE")->Value(), Variant("T1"));
    EXPECT_EQ(star->GetFields().Item("When Started")->Value(), Variant(Date{46023}));
    auto aliased = db.Open("select name as [Tenant Name], tenancy.reference from tenancy");
    EXPECT_EQ(aliased->GetFields().Item("tenant name")->Value(), Variant("Ann"));
    EXPECT_EQ(aliased->GetFields().Item("reference")->Value(), Variant("T1"));
}

// A new record set already stands on its first row, so callers read before they move.
TEST(ValueTypesTest, RecordSetStartsOnFirstRowOrEmpty) {
    testing::FixtureDatabase db(
        "create table t (a integer); insert into t values (1); insert into t values (2);");
    auto rows = db.Open("select a from t order by a");
    EXPECT_FALSE(rows->BOF());
    EXPECT_FALSE(rows->EOF_());
    EXPECT_EQ(rows->GetFields().Item("a")->Value(), Variant(std::int32_t{1}));
    rows->MoveNext();
    EXPECT_FALSE(rows->EOF_());
    EXPECT_EQ(rows->GetFields().Item("a")->Value(), Variant(std::int32_t{2}));
    rows->MoveNext();
    EXPECT_TRUE(rows->EOF_());
    // Running off the end sets EOF_ alone. Both flags together mean that there were no rows to
    // begin with.
    EXPECT_FALSE(rows->BOF());

    auto none = db.Open("select a from t where a > 5");
    EXPECT_TRUE(none->BOF());
    EXPECT_TRUE(none->EOF_());
}

// The columns are declared collate nocase, which has to hold for =, <> and in alike. What comes
// back is the stored spelling: a search for SMITH02 gives smith02.
TEST(ValueTypesTest, TextComparesWithoutRegardToCase) {
    testing::FixtureDatabase db(
        "create table tenancy (reference text collate nocase primary key, name text collate nocase);"
        "insert into tenancy values ('O''BRIEN01', 'Sean O''Brien');"
        "insert into tenancy values ('smith02', 'Jo Smith');");
    struct Case {
        const char* where;
        const char* expected;  // reference of the row found, "" for none
    } cases[] = {
        {"reference = 'o''brien01'", "O'BRIEN01"}, {"reference = 'SMITH02'", "smith02"},
        {"name = 'SEAN O''BRIEN'", "O'BRIEN01"},   {"reference in ('x', 'Smith02')", "smith02"},
        {"reference <> 'o''brien01'", "smith02"},  {"reference = 'smith03'", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        auto rs = db.Open(std::string("select reference from tenancy where ") + c.where);
        if (*c.expected == '\0') {
            EXPECT_TRUE(rs->EOF_());
        } else {
            // Stops the test here if nothing was found, before a value is read from an empty
            // record set.
            ASSERT_FALSE(rs->EOF_());
            EXPECT_EQ(rs->GetFields().Item("reference")->Value(), Variant(c.expected));
            // Exactly one row may match. For the <> case this shows that O'BRIEN01 was excluded
            // although the literal is in lower case.
            rs->MoveNext();
            EXPECT_TRUE(rs->EOF_());
        }
    }
}

}  // namespace
}  // namespace jetdb
