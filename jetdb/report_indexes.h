// The indexes the rent summary needs, for a table copied from another
// database engine's file: those that samples/property-schema.sql gives the
// host's table of the same name, so a copied tenancy or rent_periods table
// answers the report's queries as fast as a property database does.
#pragma once

#include <sqlite3.h>

#include <string_view>

namespace jetdb {

// Adds to `table` in `db` each index the property schema gives a table of
// that name (any letter case) whose columns `table` all has. The schema's
// primary keys become plain indexes: the copied rows are taken as they are.
// An index SQLite refuses is left out: it only makes queries faster.
void CreateReportIndexes(sqlite3* db, std::string_view table);

}  // namespace jetdb
