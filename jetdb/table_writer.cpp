// Creating a table in SQLite and filling it, for the Jet reader and the
// import command.
#include "jetdb/table_writer.h"

#include <fmt/format.h>

#include <utility>

#include "jetdb/errors.h"
#include "jetdb/report_indexes.h"

namespace jetdb {

namespace {

void Execute(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // SQLite may fail without setting a message, so the text for the code stands in. It is copied
    // before the message is freed.
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        throw MakeError(errors::kEngineFailure,
                        fmt::format("The database engine could not copy a table ({}: {}).", sql, text));
}

// A savepoint works both inside a transaction the caller has open and outside one.
constexpr const char* kSavepoint = "savepoint jet_table_copy";

}  // namespace

std::string QuoteName(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        // A quote inside the name is doubled so that it cannot end the name early: a"b becomes
        // "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

TableWriter::TableWriter(sqlite3* db, std::string table, const std::vector<ColumnSpec>& columns)
    : db_(db), table_(std::move(table)) {
    Execute(db_, kSavepoint);
    try {
        std::string create = "create table " + QuoteName(table_) + " (";
        std::string insert = "insert into " + QuoteName(table_) + " values (";
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) {
                create += ", ";
                insert += ", ";
            }
            // The name is quoted but the declaration goes in as it stands, so it must already be
            // valid SQL.
            create += QuoteName(columns[i].name) + " " + columns[i].declaration;
            insert += "?";
        }
        Execute(db_, create + ")");
        sqlite3_stmt* raw = nullptr;
        Check(sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &raw, nullptr), "prepare");
        insert_.reset(raw);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the savepoint is undone here.
        // Rolling back to it leaves it open; the release then removes it.
        sqlite3_exec(db_, "rollback to jet_table_copy; release jet_table_copy", nullptr, nullptr, nullptr);
        throw;
    }
}

TableWriter::~TableWriter() {
    insert_.reset();
    if (!finished_)
        sqlite3_exec(db_, "rollback to jet_table_copy; release jet_table_copy", nullptr, nullptr, nullptr);
}

// SQLITE_DONE counts as success because that is what stepping a finished insert returns. The
// message is the connection's latest, so call this straight after the call it checks.
void TableWriter::Check(int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        throw MakeError(errors::kEngineFailure,
                        fmt::format("The database engine could not copy the table '{}' ({}: {}).", table_,
                                    what, sqlite3_errmsg(db_)));
}

// Bind positions count from 1.
void TableWriter::Null(int column) { Check(sqlite3_bind_null(insert_.get(), column + 1), "bind"); }

void TableWriter::Integer(int column, std::int64_t value) {
    Check(sqlite3_bind_int64(insert_.get(), column + 1, value), "bind");
}

void TableWriter::Real(int column, double value) {
    Check(sqlite3_bind_double(insert_.get(), column + 1, value), "bind");
}

void TableWriter::Text(int column, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` need only last for this call.
    Check(sqlite3_bind_text64(insert_.get(), column + 1, value.data(), value.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8),
          "bind");
}

void TableWriter::Blob(int column, const void* data, std::size_t size) {
    // A zero-length blob still is a value, not Null: bind_blob64 with a null
    // pointer would make it Null.
    static const char empty = 0;
    Check(sqlite3_bind_blob64(insert_.get(), column + 1, size ? data : &empty, size, SQLITE_TRANSIENT),
          "bind");
}

void TableWriter::EndRow() {
    Check(sqlite3_step(insert_.get()), "insert");
    sqlite3_reset(insert_.get());
    // A reset alone keeps the bound values; without this, a column not set in the next row would
    // repeat this row's value instead of being Null.
    sqlite3_clear_bindings(insert_.get());
    ++rows_;
}

// The indexes are built after the rows are in, and inside the savepoint, so they are kept or
// undone with the table. If the release throws, `finished_` is still false and the destructor
// rolls back.
std::size_t TableWriter::Finish() {
    insert_.reset();
    CreateReportIndexes(db_, table_);
    Execute(db_, "release jet_table_copy");
    finished_ = true;
    return rows_;
}

}  // namespace jetdb
