// An open database file and the queries run on it.
//
// OpenDatabase checks the file before SQLite sees it: a missing file is
// error 3024 (SQLite is never asked to create one), a file that is not a
// database is 3343. A query is translated from the Jet dialect, prepared,
// and must be one read-only statement; its rows come back as a Recordset.
#pragma once

#include <memory>
#include <string>

#include "engines/database.h"
#include "jetdb/sqlite_handles.h"

namespace jetdb {

// How long a query waits for another program's write to finish before it
// reports the database as locked.
inline constexpr int kBusyTimeoutMilliseconds = 3000;

class Database final : public tallyleaf::engines::Database {
public:
    // Throws the engine's errors for a file that cannot be used.
    static std::shared_ptr<Database> Open(const std::string& path, bool exclusive, bool readOnly);

    std::shared_ptr<tallyleaf::engines::Recordset> OpenRecordset(
        const std::string& sql, std::int16_t type, std::optional<std::int32_t> options,
        std::int16_t lockEdit) override;

    Database(SharedConnection connection, std::string path)
        : connection_(std::move(connection)), path_(std::move(path)) {}

private:
    SharedConnection connection_;
    std::string path_;
};

}  // namespace jetdb
