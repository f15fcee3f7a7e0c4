// A connection to one database file as the engine holds it: SQLite's
// connection with the statements prepared on it, shared by the database
// object and every record set opened on it (a record set keeps its
// database alive, as DAO's do).
#pragma once

#include <memory>
#include <utility>

#include "jetdb/sqlite_handles.h"
#include "jetdb/statement_cache.h"

namespace jetdb {

// The statements are finalized before the connection closes.
struct Connection {
    explicit Connection(ConnectionHandle connection) : handle(std::move(connection)) {}
    sqlite3* get() const { return handle.get(); }

    ConnectionHandle handle;
    StatementCache statements;
};

using SharedConnection = std::shared_ptr<Connection>;

inline SharedConnection Share(ConnectionHandle connection) {
    return std::make_shared<Connection>(std::move(connection));
}

}  // namespace jetdb
