// The report's indexes on a table copied from a Jet file: the property
// schema's indexes for a table of that name, whatever its letter case, and
// none that would need a column the copied table lacks.
#include "jetdb/report_indexes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "jetdb/sqlite_handles.h"

namespace jetdb {
namespace {

// The indexes of `table` with their columns, as "name(a,b)".
std::set<std::string> IndexesOf(sqlite3* db, const std::string& table) {
    std::set<std::string> found;
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db,
                       "select l.name, group_concat(i.name, ',') from pragma_index_list(?1) l, "
                       "pragma_index_info(l.name) i group by l.name",
                       -1, &raw, nullptr);
    StatementHandle statement(raw);
    sqlite3_bind_text(raw, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(raw) == SQLITE_ROW)
        found.insert(std::string(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0))) + "(" +
                     reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)) + ")");
    return found;
}

TEST(ReportIndexes, CopiedHostTablesGetTheSchemaIndexes) {
    struct Case {
        const char* create;
        const char* table;
        std::set<std::string> expected;
    } cases[] = {
        {"create table Tenancy (Reference text, [Property Code] text, name text)",
         "Tenancy",
         {"tenancy_key(Reference)", "tenancy_property_code(Property Code)"}},
        {"create table rent_periods (recordnumber integer, tenant_code text, period_from real, "
         "period_to real, rent_due real)",
         "rent_periods",
         {"rent_periods_key(recordnumber)", "rent_periods_tenant_from(tenant_code,period_from)"}},
        // Without [revenue group] the schema's index cannot be made.
        {"create table revenues (recordnumber integer, tenant_code text, date real)",
         "revenues",
         {"revenues_key(recordnumber)"}},
        {"create table Monitor_Authenticate (ID integer)", "Monitor_Authenticate", {}},
    };
    for (const auto& c : cases) {
        sqlite3* raw = nullptr;
        sqlite3_open(":memory:", &raw);
        ConnectionHandle db(raw);
        ASSERT_EQ(sqlite3_exec(raw, c.create, nullptr, nullptr, nullptr), SQLITE_OK) << c.create;
        CreateReportIndexes(raw, c.table);
        EXPECT_EQ(IndexesOf(raw, c.table), c.expected) << c.table;
    }
}

}  // namespace
}  // namespace jetdb
