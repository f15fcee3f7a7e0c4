// Test fixtures for the database engine: a database file built in a fresh
// temporary folder from readable SQL, removed with the folder afterwards.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engines/database.h"
#include "support/temp_folder.h"

namespace jetdb::testing {

using TempFolder = tallyleaf::testing::TempFolder;

// Runs `sql` (any number of statements) on the SQLite file at `path`,
// creating it when missing.
inline void RunSql(const std::string& path, const std::string& sql) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot create " + path);
    char* message = nullptr;
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error("fixture SQL failed: " + text);
    }
}

inline std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The host's schema as the sample database and the report use it.
inline std::string PropertySchema() {
    return ReadTextFile(std::string(TALLYLEAF_SOURCE_DIR) + "/samples/property-schema.sql");
}

// A database file made from `sql`, opened through the engine.
class FixtureDatabase {
public:
    explicit FixtureDatabase(const std::string& sql) : path_(folder_.file("property.mdb")) {
        RunSql(path_, sql);
        database_ = tallyleaf::engines::CreateDBEngine()->OpenDatabase(path_, false, false);
    }

    tallyleaf::engines::Database& Database() { return *database_; }
    const std::string& Path() const { return path_; }

    // A forward-only, read-only record set, as the component opens most.
    std::shared_ptr<tallyleaf::engines::Recordset> Open(const std::string& sql) {
        return database_->OpenRecordset(sql, tallyleaf::engines::dbOpenForwardOnly, std::nullopt,
                                        tallyleaf::engines::dbReadOnly);
    }

private:
    TempFolder folder_;
    std::string path_;
    std::shared_ptr<tallyleaf::engines::Database> database_;
};

}  // namespace jetdb::testing
