// An open database file and the queries run on it.
//
// OpenDatabase checks the file before SQLite sees it: a missing file is
// error 3024 (SQLite is never asked to create one), a file that is not a
// database is 3343. A Jet file (the host's own property.mdb) is read
// through libmdb into an in-memory SQLite database, each table when a query
// first names it; the file is opened read-only and never changed. A query
// is translated from the Jet dialect, prepared, and must be one read-only
// statement; its rows come back as a Recordset. The values in a query's
// conditions are bound as parameters, so a query that differs from an
// earlier one only in them runs on the statement already prepared.
//
// Opening the same SQLite file again on a thread (every print run opens the
// database anew) goes on with the thread's connection to it, while it is
// still the same file; SQLite itself sees what others have written since.
#pragma once

#include <memory>
#include <string>

#include "engines/database.h"
#include "jetdb/connection.h"

namespace jetdb {

class JetFile;

// How long a query waits for another program's write to finish before it
// reports the database as locked.
inline constexpr int kBusyTimeoutMilliseconds = 3000;

class Database final : public tallyleaf::engines::Database {
public:
    // Throws the engine's errors for a file that cannot be used.
    static std::shared_ptr<Database> Open(const std::string& path, bool exclusive, bool readOnly);

    std::shared_ptr<tallyleaf::engines::Recordset> OpenRecordset(const std::string& sql, std::int16_t type,
                                                                 std::optional<std::int32_t> options,
                                                                 std::int16_t lockEdit) override;

    Database(SharedConnection connection, std::string path, std::shared_ptr<JetFile> jet = nullptr)
        : connection_(std::move(connection)), path_(std::move(path)), jet_(std::move(jet)) {}

private:
    static std::shared_ptr<Database> OpenJet(const std::string& path);

    struct Prepared {
        StatementHandle statement;
        int rc = SQLITE_OK;
        const char* tail = nullptr;  // points into the text prepared
    };
    // Prepares `text`, copying in the tables of a Jet file that it names.
    Prepared Prepare(const std::string& text);
    // The query run on a statement prepared once for its parameterized
    // text; null when it cannot be (the caller then runs the text as it is).
    std::shared_ptr<tallyleaf::engines::Recordset> RunParameterized(const std::string& translated);

    SharedConnection connection_;
    std::string path_;
    std::shared_ptr<JetFile> jet_;  // the Jet file the tables come from, if any
};

}  // namespace jetdb
