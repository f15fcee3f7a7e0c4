// Owning handles for SQLite's connection and statement objects, so every
// path out of a function (return or exception) releases them.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace jetdb {

struct ConnectionCloser {
    // close_v2 defers the close until the last statement is finalized, so
    // destruction order between a connection and its statements never leaks.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

using ConnectionHandle = std::unique_ptr<sqlite3, ConnectionCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

}  // namespace jetdb
