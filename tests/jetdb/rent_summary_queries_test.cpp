// Every query the rent summary sends, written out as the report builder
// sends them (dates as #mm/dd/yyyy#, text values as literals with doubled
// apostrophes, true as -1), against a small database on the host's schema.
// A second test checks that the queries the report repeats are answered
// from the indexes, never by reading a whole table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"

namespace jetdb {
namespace {

using tallyleaf::platform::Date;
using tallyleaf::platform::Null;
using tallyleaf::platform::Variant;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// OLE dates of the days the fixture uses.
constexpr double k29Dec2025 = 46020, k1Jan2026 = 46023, k31Jan2026 = 46053;

// Dates are OLE day numbers, so 46054 to 46081 is February 2026, and a fraction is the time of
// day. Each revenue row tries a different condition of the queries below: another tenant, another
// group, a day on or outside a period's edge, a code in other letter case. The record numbers and
// dates here are what the tests expect, so changing a row can alter the result of several of them.
const char* kRows = R"sql(
    insert into options values ('RENT');

    insert into property values ('P1', '1 High Street', null, 'Bristol');
    insert into property values ('P2', 'Flat 2', 'Mill Lane', 'Bath');

    -- A running tenancy (ended is the zero date) and an ended one.
    insert into tenancy values ('O''BRIEN01', 'P1', 'Sean O''Brien', 'sean@example.com', 500,
                                46023, 0);
    insert into tenancy values ('SMITH02', 'P2', 'Jo Smith', null, 400, 45658, 46022);

    -- Monthly periods, written out of order.
    insert into rent_periods values (12, 'O''BRIEN01', 46054, 46081, 600);
    insert into rent_periods values (11, 'O''BRIEN01', 46023, 46053, 600);
    insert into rent_periods values (13, 'O''BRIEN01', 46082, 46112, -600);
    insert into rent_periods values (20, 'SMITH02', 45658, 45688, 400);

    insert into revenues values (101, 'O''BRIEN01', 'RENT', 100, 46020, 'before the start');
    insert into revenues values (102, 'O''BRIEN01', 'RENT', 400, 46023, 'on the first day');
    insert into revenues values (103, 'O''BRIEN01', 'RENT', 200, 46053.75, 'last day, evening');
    insert into revenues values (104, 'O''BRIEN01', 'RENT', -50, 46060, 'refund');
    insert into revenues values (105, 'O''BRIEN01', 'GAS', 30, 46061, 'gas payment');
    insert into revenues values (106, 'SMITH02', 'RENT', 999, 46030, 'other tenant');
    insert into revenues values (107, 'o''brien01', 'rent', 10, 46090, 'code in lower case');
    insert into revenues values (108, 'O''BRIEN01', 'RENT', 75, 46200, 'after the last period');
    insert into revenues values (109, 'O''BRIEN01', 'DEPOSIT', 500, 46023, 'not an extra code');

    insert into glcodes values ('GAS', 'Gas', 1, -1);
    insert into glcodes values ('RENT', 'Rent', 1, -1);
    insert into glcodes values ('WATER', 'Water', 1, -1);
    insert into glcodes values ('DEPOSIT', 'Deposit', 2, -1);
    insert into glcodes values ('LATEFEE', 'Late fee', 1, 0);

    insert into split_charges values (1, 'O''BRIEN01', 'Gas bill', 60);
    insert into split_charges values (2, 'SMITH02', 'Water rates', 20);
    insert into rent_periods_charges values (1, 1, 11, 46040, 30);
    insert into rent_periods_charges values (2, 1, 12, 46070, 30);
    insert into rent_periods_charges values (3, 2, 20, 46050, 20);
)sql";

// The literal goes into the SQL unchanged, so callers pass it with its quotes and doubled
// apostrophes, as in 'O''BRIEN01'. The inner join means a tenancy whose property code has no match
// would give no row at all.
std::string TenancyQuery(const std::string& tenantLiteral) {
    return "select email, bond, [when started], [when ended], name, property.address1, address3, "
           "address2 from tenancy inner join property on tenancy.[property code] = property.code "
           "where reference = " +
           tenantLiteral;
}

// Period 12 is inserted before period 11, so only the order by can bring 11 to the front.
const std::string kPeriodsQuery =
    "select * from rent_periods where tenant_code = 'O''BRIEN01' order by period_from";

// The comparison is strict: payment 101 of 29 December counts, while 102, dated exactly 1 January,
// belongs to the first period instead. Together with the period query this keeps a payment from
// being counted twice.
const std::string kPaymentsBeforeQuery =
    "select recordnumber, amount, date from revenues where date < #01/01/2026# and "
    "tenant_code = 'O''BRIEN01' and [revenue group] = 'RENT' order by date";

// The payments of one period: from its first day up to, not including, the
// day after its last, so a payment late on the last day still belongs.
std::string PaymentsInPeriodQuery(const std::string& from, const std::string& dayAfterEnd) {
    // Both dates are month first, so 02/01/2026 is 1 February, day 46054. Payment 103 at 46053.75
    // lies below that and is kept, where a test against the last day itself, 46053, would drop it.
    // The date column appears both with and without brackets, and both spellings have to work.
    return "select recordnumber, amount, date, description from revenues where [date] >= #" + from +
           "# and [date] < #" + dayAfterEnd +
           "# and tenant_code = 'O''BRIEN01' and [revenue group] = 'RENT' order by date";
}

// True is stored as -1, so the comparison is with -1 and not 1. DEPOSIT falls out by its type and
// LATEFEE by its 0 flag. Without an order by the rows may come in any order.
const std::string kGlCodesQuery = "select * from glcodes where type = 1 and pay_extra_charges = -1";

// The first half names the columns, so the negated amount of a payment is read as value. The list
// of groups includes RENT and the next condition takes it out again, which leaves the GAS payment
// 105 from the fixture. DEPOSIT is not in the list, so 109 stays out too. The closing order by
// sorts the whole union, not just its second half.
const std::string kExtraChargesQuery =
    "select date, description, rent_periods_charges.value from rent_periods_charges inner join "
    "split_charges on rent_periods_charges.split_charges_no = split_charges.recordnumber where "
    "tenantcode = 'O''BRIEN01' union all select date, 'Payment', amount * -1 from revenues where "
    "[revenue group] in ('xydhgus','GAS','RENT','WATER') and [revenue group] <> 'RENT' and "
    "tenant_code = 'O''BRIEN01' order by date";

// GoogleTest builds a new fixture object for each test, so every test starts from its own database
// with the same rows.
class RentSummaryQueriesTest : public ::testing::Test {
protected:
    // The schema text has to come first, because the rows are inserted into the tables it creates.
    RentSummaryQueriesTest() : db_(testing::PropertySchema() + kRows) {}

    // One column of every row, in the order the query gives them.
    std::vector<Variant> Column(const std::string& sql, const std::string& column) {
        // The value is read before MoveNext, while the record set still stands on its row. An
        // empty result gives an empty list, which the period without payments relies on.
        auto rs = db_.Open(sql);
        std::vector<Variant> values;
        for (; !rs->EOF_(); rs->MoveNext()) values.push_back(rs->GetFields().Item(column)->Value());
        return values;
    }
    // Works just for queries that return recordnumber, by name or through a star. The numbers show
    // at once which rows were found and in what order.
    std::vector<Variant> Records(const std::string& sql) { return Column(sql, "recordnumber"); }

    testing::FixtureDatabase db_;
};

Variant Long(std::int32_t value) { return Variant(value); }

TEST_F(RentSummaryQueriesTest, OptionsGiveTheRentGroup) {
    EXPECT_THAT(Column("select * from options", "Rent_Group"), ElementsAre(Variant("RENT")));
}

// Covers three outcomes of the same query: a running tenancy, an ended one looked up in lower
// case, and a reference that does not exist.
TEST_F(RentSummaryQueriesTest, TenancyWithItsProperty) {
    auto rs = db_.Open(TenancyQuery("'O''BRIEN01'"));
    ASSERT_FALSE(rs->EOF_());
    auto& f = rs->GetFields();
    EXPECT_EQ(f.Item("email")->Value(), Variant("sean@example.com"));
    EXPECT_EQ(f.Item("bond")->Value(), Variant(500.0));
    EXPECT_EQ(f.Item("when started")->Value(), Variant(Date{k1Jan2026}));
    // The zero date marks a tenancy that is still running. It must come back as a date of 0 and
    // not as Null, which is kept for values that are missing, such as address2 below.
    EXPECT_EQ(f.Item("when ended")->Value(), Variant(Date{0}));
    EXPECT_EQ(f.Item("name")->Value(), Variant("Sean O'Brien"));
    EXPECT_EQ(f.Item("address1")->Value(), Variant("1 High Street"));
    EXPECT_EQ(f.Item("address2")->Value(), Variant(Null));
    EXPECT_EQ(f.Item("address3")->Value(), Variant("Bristol"));
    // One step past the first row must reach the end, so the join gives exactly one row for a
    // reference.
    rs->MoveNext();
    EXPECT_TRUE(rs->EOF_());

    // The stored reference is SMITH02, so this row is found only if the comparison ignores letter
    // case.
    auto ended = db_.Open(TenancyQuery("'smith02'"));
    ASSERT_FALSE(ended->EOF_());
    EXPECT_EQ(ended->GetFields().Item("email")->Value(), Variant(Null));
    EXPECT_EQ(ended->GetFields().Item("when ended")->Value(), Variant(Date{46022}));

    // An empty result is at its beginning and its end at once.
    auto unknown = db_.Open(TenancyQuery("'NOBODY'"));
    EXPECT_TRUE(unknown->BOF());
    EXPECT_TRUE(unknown->EOF_());
}

TEST_F(RentSummaryQueriesTest, PeriodsInDateOrder) {
    EXPECT_THAT(Records(kPeriodsQuery), ElementsAre(Long(11), Long(12), Long(13)));
    auto rs = db_.Open(kPeriodsQuery);
    auto& f = rs->GetFields();
    EXPECT_EQ(f.Item("tenant_code")->Value(), Variant("O'BRIEN01"));
    EXPECT_EQ(f.Item("period_from")->Value(), Variant(Date{k1Jan2026}));
    EXPECT_EQ(f.Item("period_to")->Value(), Variant(Date{k31Jan2026}));
    EXPECT_EQ(f.Item("rent_due")->Value(), Variant(600.0));
}

TEST_F(RentSummaryQueriesTest, PaymentsBeforeTheFirstPeriod) {
    EXPECT_THAT(Records(kPaymentsBeforeQuery), ElementsAre(Long(101)));
    auto rs = db_.Open(kPaymentsBeforeQuery);
    EXPECT_EQ(rs->GetFields().Item("amount")->Value(), Variant(100.0));
    EXPECT_EQ(rs->GetFields().Item("date")->Value(), Variant(Date{k29Dec2025}));
}

// The periods are tried one after another, each starting on the day that ended the one before. No
// payment may appear in two of them or fall between them.
TEST_F(RentSummaryQueriesTest, PaymentsInEachPeriod) {
    struct Case {
        const char* from;
        const char* dayAfterEnd;
        std::vector<Variant> records;
    } cases[] = {
        {"01/01/2026", "02/01/2026", {Long(102), Long(103)}},  // 103: last day, 18:00
        {"02/01/2026", "03/01/2026", {Long(104)}},             // the refund; not the gas payment
        {"03/01/2026", "04/01/2026", {Long(107)}},             // tenant code in another case
        {"04/01/2026", "05/01/2026", {}},                      // after the last period
    };
    // The comparison covers both the record numbers and their order. Payment 108, on day 46200, is
    // in late June, so the April case stays empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(Records(PaymentsInPeriodQuery(c.from, c.dayAfterEnd)), c.records);
    }
    // A refund keeps its negative sign.
    EXPECT_THAT(Column(PaymentsInPeriodQuery("02/01/2026", "03/01/2026"), "amount"),
                ElementsAre(Variant(-50.0)));
    // The evening payment keeps its time: 46053 + 0.75 is 18:00 on 31 January.
    EXPECT_THAT(Column(PaymentsInPeriodQuery("01/01/2026", "02/01/2026"), "date"),
                ElementsAre(Variant(Date{k1Jan2026}), Variant(Date{k31Jan2026 + 0.75})));
}

TEST_F(RentSummaryQueriesTest, ExtraChargeGlCodes) {
    auto codes = Column(kGlCodesQuery, "gl_code");
    std::vector<std::string> texts;
    // The query sets no order, so the codes are sorted as text before they are compared.
    for (const auto& v : codes) texts.push_back(v.asText());
    std::sort(texts.begin(), texts.end());
    EXPECT_THAT(texts, ElementsAre("GAS", "RENT", "WATER"));
}

// The payment on day 46061 falls between the charges of 46040 and 46070, so the expected order
// holds only if charges and payments are sorted together. Charge 3 belongs to SMITH02 and must not
// appear.
TEST_F(RentSummaryQueriesTest, ExtraChargesAndTheirPaymentsInDateOrder) {
    auto rs = db_.Open(kExtraChargesQuery);
    struct Row {
        Variant date, description, value;
    };
    std::vector<Row> rows;
    for (; !rs->EOF_(); rs->MoveNext()) {
        auto& f = rs->GetFields();
        // The values are copied out for each row, because a field shows the row the record set
        // stands on at that moment.
        rows.push_back({f.Item("date")->Value(), f.Item("description")->Value(), f.Item("value")->Value()});
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].date, Variant(Date{46040}));
    EXPECT_EQ(rows[0].description, Variant("Gas bill"));
    EXPECT_EQ(rows[0].value, Variant(30.0));
    EXPECT_EQ(rows[1].date, Variant(Date{46061}));
    EXPECT_EQ(rows[1].description, Variant("Payment"));
    EXPECT_EQ(rows[1].value, Variant(-30.0));
    EXPECT_EQ(rows[2].date, Variant(Date{46070}));
    EXPECT_EQ(rows[2].value, Variant(30.0));
}

// The query plan of `sql`, one line per step, as SQLite explains it.
std::string QueryPlan(testing::FixtureDatabase& db, const std::string& sql) {
    // With this prefix SQLite describes how it would run the query, one step per row, and the text
    // of the step is in the detail column.
    auto rs = db.Open("explain query plan " + sql);
    std::string plan;
    for (; !rs->EOF_(); rs->MoveNext()) plan += rs->GetFields().Item("detail")->Value().asText() + "\n";
    return plan;
}

// sqlite_autoindex_tenancy_1 is the name SQLite itself gives to the index behind a primary key or
// unique constraint. The extra charges query is listed three times, once for each table it reads.
TEST_F(RentSummaryQueriesTest, RepeatedQueriesUseTheIndexes) {
    struct Case {
        std::string sql;
        const char* index;
        const char* table;  // must not be read in full
    } cases[] = {
        {PaymentsInPeriodQuery("01/01/2026", "02/01/2026"), "revenues_tenant_group_date", "revenues"},
        {kPaymentsBeforeQuery, "revenues_tenant_group_date", "revenues"},
        {kPeriodsQuery, "rent_periods_tenant_from", "rent_periods"},
        {TenancyQuery("'O''BRIEN01'"), "sqlite_autoindex_tenancy_1", "tenancy"},
        {kExtraChargesQuery, "split_charges_tenantcode", "split_charges"},
        {kExtraChargesQuery, "rent_periods_charges_split", "rent_periods_charges"},
        {kExtraChargesQuery, "revenues_tenant_group_date", "revenues"},
    };
    for (const auto& c : cases) {
        std::string plan = QueryPlan(db_, c.sql);
        SCOPED_TRACE(c.sql + "\n" + plan);
        // SQLite writes USING COVERING INDEX when the index alone answers a step, and that text
        // would not match here.
        EXPECT_THAT(plan, HasSubstr(std::string("USING INDEX ") + c.index));
        // The table name is checked with a line end here and with a space below, so that a scan of
        // rent_periods_charges is not mistaken for one of rent_periods.
        EXPECT_THAT(plan, Not(HasSubstr(std::string("SCAN ") + c.table + "\n")));
        EXPECT_THAT(plan, Not(HasSubstr(std::string("SCAN ") + c.table + " ")));
    }
    // The payments come out of the index in date order, with no sort.
    EXPECT_THAT(QueryPlan(db_, PaymentsInPeriodQuery("01/01/2026", "02/01/2026")),
                Not(HasSubstr("TEMP B-TREE")));
    // For one tenant the index already holds the periods by starting day. A TEMP B-TREE step would
    // mean that SQLite had to sort them itself.
    EXPECT_THAT(QueryPlan(db_, kPeriodsQuery), Not(HasSubstr("TEMP B-TREE")));
}

}  // namespace
}  // namespace jetdb
