// Writes one table into a SQLite database, row by row: the table with its
// declared types, its rows inside one savepoint, then the indexes the report
// needs. The Jet reader feeds it; so can any other source of rows, which is
// how the benchmark measures the SQLite side alone.
//
// The table appears whole or not at all: a writer destroyed before Finish
// rolls its savepoint back, leaving the database as it found it.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jetdb/sqlite_handles.h"

namespace jetdb {

// A column as it is declared in SQLite: "DATETIME", "TEXT COLLATE NOCASE".
struct ColumnSpec {
    std::string name;
    std::string declaration;
};

// `name` quoted as a SQLite identifier ("a ""b""").
std::string QuoteName(std::string_view name);

class TableWriter {
public:
    // Creates the table; throws the engine's error when SQLite refuses it.
    TableWriter(sqlite3* db, std::string table, const std::vector<ColumnSpec>& columns);
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // The values of the row being built, by column position.
    void Null(int column);
    void Integer(int column, std::int64_t value);
    void Real(int column, double value);
    void Text(int column, std::string_view value);
    void Blob(int column, const void* data, std::size_t size);
    // Inserts the row built so far; the next row starts with every column Null.
    void EndRow();

    // Adds the report's indexes, keeps everything, and gives the row count.
    std::size_t Finish();

private:
    void Check(int rc, const char* what);

    sqlite3* db_;
    std::string table_;
    StatementHandle insert_;
    std::size_t rows_ = 0;
    bool finished_ = false;
};

}  // namespace jetdb
