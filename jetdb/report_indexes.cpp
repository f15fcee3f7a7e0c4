// Finding the property schema's indexes for a table, and creating them.
//
// The schema is run once in a scratch in-memory database and SQLite itself
// says which indexes each table has and on which columns, so the schema file
// stays the only place where they are written down.
#include "jetdb/report_indexes.h"

#include <map>
#include <string>
#include <vector>

#include "jetdb/sqlite_handles.h"
#include "jetdb/table_writer.h"
#include "platform/ascii_case.h"
#include "samples/property_schema.h"

namespace jetdb {

namespace {

using tallyleaf::platform::AsciiLowered;

struct IndexSpec {
    std::string name;
    std::vector<std::string> columns;
};

// Runs `sql` with `argument` bound to its one parameter, and gives the text
// of each row's first `count` columns.
std::vector<std::vector<std::string>> Rows(sqlite3* db, const char* sql, std::string_view argument,
                                           int count) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return rows;
    StatementHandle statement(raw);
    if (sqlite3_bind_parameter_count(raw) > 0)
        sqlite3_bind_text64(raw, 1, argument.data(), argument.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    while (sqlite3_step(raw) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < count; ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
            row.emplace_back(text ? text : "");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

using SchemaIndexes = std::map<std::string, std::vector<IndexSpec>>;  // by lower-case table

SchemaIndexes ReadSchemaIndexes() {
    SchemaIndexes indexes;
    sqlite3* raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
    ConnectionHandle db(raw);
    if (!db ||
        sqlite3_exec(db.get(), tallyleaf::samples::kPropertySchema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return indexes;
    for (const auto& table : Rows(db.get(), "select name from sqlite_master where type = 'table'", {}, 1)) {
        const std::string& name = table[0];
        auto& specs = indexes[AsciiLowered(name)];
        // An integer primary key is SQLite's row number and has no index of
        // its own; in a copied table it is an ordinary column that needs one.
        for (const auto& column : Rows(db.get(), "select name, pk, type from pragma_table_info(?)", name, 3))
            if (column[1] == "1" && AsciiLowered(column[2]) == "integer")
                specs.push_back({name + "_key", {column[0]}});
        for (const auto& index : Rows(db.get(), "select name, origin from pragma_index_list(?)", name, 2)) {
            // Indexes the schema names keep their names; those SQLite made
            // for a primary key or a unique column get one from the table.
            IndexSpec spec{index[1] == "c" ? index[0] : name + "_key", {}};
            for (const auto& column :
                 Rows(db.get(), "select name from pragma_index_info(?) order by seqno", index[0], 1))
                spec.columns.push_back(column[0]);
            specs.push_back(std::move(spec));
        }
    }
    return indexes;
}

const SchemaIndexes& Indexes() {
    static const SchemaIndexes indexes = ReadSchemaIndexes();
    return indexes;
}

}  // namespace

void CreateReportIndexes(sqlite3* db, std::string_view table) {
    auto found = Indexes().find(AsciiLowered(table));
    if (found == Indexes().end()) return;
    std::vector<std::string> present;
    for (const auto& column : Rows(db, "select name from pragma_table_info(?)", table, 1))
        present.push_back(AsciiLowered(column[0]));
    std::string quotedTable = QuoteName(table);
    for (const IndexSpec& spec : found->second) {
        std::string columns;
        bool complete = !spec.columns.empty();
        for (const auto& column : spec.columns) {
            bool has = false;
            for (const auto& name : present) has = has || name == AsciiLowered(column);
            complete = complete && has;
            columns += (columns.empty() ? "" : ", ") + QuoteName(column);
        }
        if (!complete) continue;
        std::string sql = "create index if not exists " + QuoteName(spec.name) + " on " + quotedTable + " (" +
                          columns + ")";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
}

}  // namespace jetdb
